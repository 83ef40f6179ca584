# JUCE 7.0.5's LV2 manifest gives each discrete parameter (choices, integers) scale points at
# normalised positions 0..1 while the parameter's range is its plain range, so a host that
# picks a label sends the wrong value ("HP 12dB" arrives as "LP 12dB"). This puts every scale
# point at its plain value: minimum + step index.
/^[^ \t]/            { minimum = ""; maximum = "" }
/^\tlv2:minimum /    { minimum = $2 + 0 }
/^\tlv2:maximum /    { maximum = $2 + 0 }
/^\t\trdf:value / && minimum != "" && maximum != "" {
    span = maximum - minimum
    printf "\t\trdf:value %d ;\n", minimum + int ($2 * span + 0.5)
    next
}
{ print }
