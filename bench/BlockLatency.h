#pragma once

// Renders `seconds` of a busy patch with a dense MIDI stream and automation every 64 blocks,
// timing every block, and prints the median, 99.9th percentile and longest block.
int reportBlockLatency (double seconds = 30.0);
