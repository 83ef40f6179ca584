// The page around Morvella's engine: the preset chooser, the player's main controls (built from
// the engine's own parameter catalogue), the keyboard, Web MIDI, the tempo and the oscilloscope;
// and window.morvellaRender, morvella-render's preset render made in the page.
"use strict";

// The controls shown, panel by panel, by the catalogue's parameter names: a parameter is one
// entry here, and an entry the engine lacks is left out.
const PANELS = [
    { title: "Oscillator 1", accent: "var(--red)",
      controls: ["Oscillator 1 | Power", "Oscillator 1 | Waveform", "Oscillator 1 | Level"] },
    { title: "Oscillator 2", accent: "var(--orange)",
      controls: ["Oscillator 2 | Power", "Oscillator 2 | Waveform", "Oscillator 2 | Level"] },
    { title: "Oscillator 3", accent: "#c9c9c9",
      controls: ["Oscillator 3 | Power", "Oscillator 3 | Waveform", "Oscillator 3 | Level"] },
    { title: "Noise", accent: "var(--cyan)",
      controls: ["Oscillator 4 | Power", "Oscillator 4 | Level"] },
    { title: "Voicing", accent: "#c9c9c9",
      controls: ["Voicing | Engine", "Voicing | Legato", "Voicing | Note Priority", "Voicing | Transpose",
                 "Voicing | MPE", "Voicing | MPE Bend Range"] },
    { title: "Glide", accent: "#c9c9c9",
      controls: ["Glide | Mode", "Glide | Time"] },
    { title: "Filter", accent: "var(--cyan)",
      controls: ["Filter | Power", "Filter | Type", "Filter | Cutoff", "Filter | Resonance", "Filter | Drive"] },
    { title: "Envelope 1", accent: "var(--orange)",
      controls: ["Envelope 1 | Attack", "Envelope 1 | Decay", "Envelope 1 | Sustain", "Envelope 1 | Release"] },
    { title: "Envelope 2", accent: "var(--orange)",
      controls: ["Envelope 2 | Attack", "Envelope 2 | Decay", "Envelope 2 | Sustain", "Envelope 2 | Release"] },
    { title: "LFO", accent: "var(--red)",
      controls: ["LFO | Power", "LFO | Waveform", "LFO | Synchronize", "LFO | Frequency", "LFO | Level"] },
    { title: "Output", accent: "#c9c9c9",
      controls: ["Output | Gain"] },
];

// Computer keys from C upwards, as on a piano: the home row white, the row above black.
const COMPUTER_KEYS = "awsedftgyhujkolp;'";
const NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

const state = {
    wasmModule: null,
    model: null,          // the page's own engine instance: the catalogue, presets and current values
    parameters: [],
    presets: [],
    preset: 0,
    context: null,
    node: null,
    analyser: null,
    octave: 4,            // the keyboard's lowest C is MIDI note 12 * octave (48, C3)
    held: new Map(),      // note -> sources holding it
    widgets: [],
    reports: [],
    batches: new Map(),   // sample rate -> the renders asked for in this task
    rendering: Promise.resolve(),   // the offline contexts render one at a time
    midiMap: new Map(),   // controller number -> parameter ID, as the engine's MidiLearn holds it
    learning: null,       // the control waiting for a controller to move
    reads: [],            // the worklet's answers awaited, oldest first
};

function $(id) { return document.getElementById(id); }

// juce::NormalisableRange's mapping, for showing a value the engine holds as 0..1.
function toPlain(p, normalised) {
    let v = Math.min(1, Math.max(0, normalised));
    if (p.skew !== 1 && v > 0) v = Math.exp(Math.log(v) / p.skew);
    let plain = p.minimum + (p.maximum - p.minimum) * v;
    if (p.interval > 0) plain = p.minimum + p.interval * Math.round((plain - p.minimum) / p.interval);
    return Math.min(p.maximum, Math.max(p.minimum, plain));
}

const UNIT_SHORT = { semitones: "st", octaves: "oct" };

function formatPlain(p, plain) {
    const unit = p.unit ? " " + (UNIT_SHORT[p.unit] || p.unit) : "";
    if (p.kind === "integer") return String(Math.round(plain)) + unit;
    const magnitude = Math.abs(plain);
    let text = magnitude >= 1000 ? plain.toFixed(0) : magnitude >= 100 ? plain.toFixed(1) : plain.toFixed(2);
    if (Number(text) === 0) text = text.replace("-", "");
    return text + unit;
}

function send(message) {
    if (state.node) state.node.port.postMessage(message);
}

function setNormalised(p, value) {
    state.model._morvella_set_normalised(p.index, value);
    send({ type: "normalised", index: p.index, value });
}

function buildPanels() {
    const byName = new Map(state.parameters.map((p) => [p.name, p]));
    const container = $("panels");
    for (const panel of PANELS) {
        const present = panel.controls.map((name) => byName.get(name)).filter(Boolean);
        if (present.length === 0) continue;
        const section = document.createElement("div");
        section.className = "panel";
        section.style.setProperty("--accent", panel.accent);
        const title = document.createElement("h2");
        title.textContent = panel.title;
        section.appendChild(title);

        for (const p of present) {
            const row = document.createElement("label");
            row.className = "control";
            const name = document.createElement("span");
            name.textContent = p.name.replace(/^[^|]*\|\s*/, "");
            row.appendChild(name);
            let input, output = document.createElement("output");
            const steps = p.kind === "float" ? 1000 : Math.max(1, Math.round(p.maximum - p.minimum));

            if (p.kind === "choice") {
                input = document.createElement("select");
                p.choices.forEach((choice, i) => input.add(new Option(choice, String(i))));
                input.addEventListener("change", () => setNormalised(p, Number(input.value) / steps));
            } else if (p.kind === "boolean") {
                input = document.createElement("input");
                input.type = "checkbox";
                input.addEventListener("change", () => setNormalised(p, input.checked ? 1 : 0));
            } else {
                input = document.createElement("input");
                input.type = "range";
                input.min = "0"; input.max = String(steps); input.step = "1";
                input.addEventListener("input", () => {
                    setNormalised(p, Number(input.value) / steps);
                    output.textContent = formatPlain(p, toPlain(p, Number(input.value) / steps));
                });
            }
            input.setAttribute("aria-label", p.name);
            input.dataset.parameter = p.name;
            row.appendChild(input);
            if (input.type === "range") row.appendChild(output);
            const learn = document.createElement("button");
            learn.type = "button";
            learn.className = "learn";
            learn.dataset.learn = p.name;
            row.appendChild(learn);
            section.appendChild(row);
            const widget = { p, input, output, steps, row, learn };
            state.widgets.push(widget);
            setupLearning(widget);
        }
        container.appendChild(section);
    }
}

function refreshControls() {
    for (const { p, input, output, steps } of state.widgets) {
        const normalised = state.model._morvella_get_normalised(p.index);
        if (p.kind === "choice") input.value = String(Math.round(normalised * steps));
        else if (p.kind === "boolean") input.checked = normalised >= 0.5;
        else {
            input.value = String(Math.round(normalised * steps));
            output.textContent = formatPlain(p, toPlain(p, normalised));
        }
    }
}

function buildPresetChooser() {
    const select = $("preset");
    const groups = new Map();
    state.presets.forEach((preset, index) => {
        if (!groups.has(preset.category)) {
            const group = document.createElement("optgroup");
            group.label = preset.category;
            groups.set(preset.category, group);
            select.appendChild(group);
        }
        groups.get(preset.category).appendChild(new Option(preset.name, String(index)));
    });
    select.disabled = false;
    select.addEventListener("change", () => choosePreset(Number(select.value)));
}

function choosePreset(index) {
    state.preset = index;
    state.model._morvella_load_preset(index);
    const values = new Float32Array(state.parameters.length);
    for (const p of state.parameters) values[p.index] = state.model._morvella_get_normalised(p.index);
    send({ type: "values", values });
    refreshControls();
    $("preset").value = String(index);
}

// ---- sound ----

function currentValues() {
    return state.parameters.map((p) => [p.index, state.model._morvella_get_normalised(p.index)]);
}

// The first key, MIDI message or click opens the sound; a later click resumes a context the
// browser suspended.
async function startSound() {
    if (!state.starting) state.starting = openSound();
    await state.starting;
    if (state.context.state !== "running") await state.context.resume();
}

async function openSound() {
    const context = new AudioContext({ latencyHint: "interactive" });
    await context.audioWorklet.addModule("worklet.js");
    const node = new AudioWorkletNode(context, "morvella", {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: {
            wasmModule: state.wasmModule, mode: "live", seed: Math.floor(Math.random() * 2147483647),
            bpm: Number($("tempo").value) || 120, normalised: currentValues(),
            midiMap: Array.from(state.midiMap),
        },
    });
    // Nothing is sent until the engine is made: the first message says it is, or why not.
    const status = await new Promise((resolve) => { node.port.onmessage = (event) => resolve(event.data); });
    if (status.type !== "ready") {
        $("error").hidden = false;
        $("error").textContent = "The sound could not start: " + status.message;
        context.close();
        state.starting = null;
        throw new Error(status.message);
    }
    node.port.onmessage = (event) => {
        if (event.data.type === "report") state.reports.splice(0).forEach((resolve) => resolve(event.data));
        if (event.data.type === "read") state.reads.shift()?.(event.data.value);
    };
    const analyser = context.createAnalyser();
    analyser.fftSize = 32768;
    node.connect(context.destination);
    node.connect(analyser);
    Object.assign(state, { context, node, analyser });
    // Controls moved while the engine was being made, and a key that started the sound and is
    // still held: they reach it now.
    send({ type: "values", values: Float32Array.from(currentValues(), ([, value]) => value) });
    send({ type: "tempo", bpm: Number($("tempo").value) || 120 });
    send({ type: "map", entries: Array.from(state.midiMap) });
    for (const [note, holders] of state.held)
        if (holders.size > 0) send({ type: "midi", data: [0x90, note, 100] });
    await context.resume();
    $("start").textContent = "Sound on";
    $("start").classList.add("running");
    drawScope();
}

function noteOn(note, source) {
    if (note < 0 || note > 127) return;
    const holders = state.held.get(note) || new Set();
    if (holders.size === 0) {
        send({ type: "midi", data: [0x90, note, 100] });
        keyElement(note)?.classList.add("down");
    }
    holders.add(source);
    state.held.set(note, holders);
    if (!state.starting) startSound();
}

function noteOff(note, source) {
    const holders = state.held.get(note);
    if (!holders || !holders.delete(source) || holders.size > 0) return;
    send({ type: "midi", data: [0x80, note, 0] });
    keyElement(note)?.classList.remove("down");
}

// ---- keyboard ----

function keyElement(note) { return document.querySelector(`.key[data-note="${note}"]`); }

function buildKeyboard() {
    const keyboard = $("keyboard");
    keyboard.textContent = "";
    const lowest = 12 * state.octave;
    const whiteCount = 15;   // two octaves and the C above
    const whites = [0, 2, 4, 5, 7, 9, 11];
    let white = 0;
    for (let offset = 0; white < whiteCount; ++offset) {
        const note = lowest + offset;
        const isWhite = whites.includes(offset % 12);
        const key = document.createElement("div");
        key.className = "key " + (isWhite ? "white" : "black");
        key.dataset.note = String(note);
        key.setAttribute("aria-label", NOTE_NAMES[note % 12] + (Math.floor(note / 12) - 1));
        if (isWhite) {
            key.style.left = `${(100 * white) / whiteCount}%`;
            key.style.width = `${100 / whiteCount}%`;
            if (note % 12 === 0) {
                const label = document.createElement("span");
                label.textContent = "C" + (Math.floor(note / 12) - 1);
                key.appendChild(label);
            }
            ++white;
        } else {
            key.style.left = `${(100 * (white - 0.32)) / whiteCount}%`;
            key.style.width = `${64 / whiteCount}%`;
        }
        if (state.held.has(note) && state.held.get(note).size) key.classList.add("down");
        keyboard.appendChild(key);
    }
    $("octave-label").textContent = "C" + (state.octave - 1);
}

function setupKeyboard() {
    const keyboard = $("keyboard");
    const pointerNotes = new Map();
    keyboard.addEventListener("pointerdown", (event) => {
        const key = event.target.closest(".key");
        if (!key) return;
        keyboard.setPointerCapture(event.pointerId);
        const note = Number(key.dataset.note);
        pointerNotes.set(event.pointerId, note);
        noteOn(note, "pointer" + event.pointerId);
    });
    keyboard.addEventListener("pointermove", (event) => {
        if (!pointerNotes.has(event.pointerId)) return;
        const key = document.elementFromPoint(event.clientX, event.clientY)?.closest(".key");
        const note = key ? Number(key.dataset.note) : null;
        const previous = pointerNotes.get(event.pointerId);
        if (note !== null && note !== previous) {
            noteOn(note, "pointer" + event.pointerId);
            noteOff(previous, "pointer" + event.pointerId);
            pointerNotes.set(event.pointerId, note);
        }
    });
    const release = (event) => {
        if (!pointerNotes.has(event.pointerId)) return;
        noteOff(pointerNotes.get(event.pointerId), "pointer" + event.pointerId);
        pointerNotes.delete(event.pointerId);
    };
    keyboard.addEventListener("pointerup", release);
    keyboard.addEventListener("pointercancel", release);

    const keyNotes = new Map();
    window.addEventListener("keydown", (event) => {
        if (event.repeat || event.ctrlKey || event.metaKey || event.altKey) return;
        if (event.target instanceof HTMLSelectElement || event.target.type === "number") return;
        const k = event.key.toLowerCase();
        if (k === "z" || k === "x") { shiftOctave(k === "z" ? -1 : 1); return; }
        const index = COMPUTER_KEYS.indexOf(k);
        if (index < 0) return;
        const note = 12 * state.octave + index;
        keyNotes.set(k, note);
        noteOn(note, "key");
        event.preventDefault();
    });
    window.addEventListener("keyup", (event) => {
        const k = event.key.toLowerCase();
        if (!keyNotes.has(k)) return;
        noteOff(keyNotes.get(k), "key");
        keyNotes.delete(k);
    });
    $("octave-down").addEventListener("click", () => shiftOctave(-1));
    $("octave-up").addEventListener("click", () => shiftOctave(1));
}

function shiftOctave(by) {
    state.octave = Math.min(8, Math.max(1, state.octave + by));
    buildKeyboard();
}

// ---- MIDI learn, through the engine's own MidiLearn ----
//
// The page's copy of the instrument holds the map and says which numbers it refuses and why; each
// change goes to the worklet as the whole map, which its engine takes between render quanta and
// applies in processBlock as the plug-in does. Learning takes the next controller that arrives
// here from MIDI, before it is passed on.

function learnedController(p) { return state.model._morvella_learn_controller_of(p.id); }

function setupLearning(widget) {
    const { row, learn } = widget;
    learn.addEventListener("click", (event) => {
        event.preventDefault();
        if (state.learning === widget) cancelLearning();
        else if (learnedController(widget.p) >= 0) openMenu(widget, learn.getBoundingClientRect());
        else startLearning(widget);
    });
    row.addEventListener("contextmenu", (event) => {
        event.preventDefault();
        openMenu(widget, { left: event.clientX, bottom: event.clientY });
    });
    // A long press opens the same menu on a touch screen.
    let pressTimer = null;
    const stop = () => { clearTimeout(pressTimer); pressTimer = null; };
    row.addEventListener("pointerdown", (event) => {
        if (event.pointerType !== "touch") return;
        stop();
        pressTimer = setTimeout(() => { pressTimer = null; openMenu(widget, { left: event.clientX, bottom: event.clientY }); }, 550);
    });
    for (const type of ["pointerup", "pointercancel", "pointerleave"]) row.addEventListener(type, stop);
    row.addEventListener("pointermove", (event) => { if (event.pointerType === "touch" && Math.abs(event.movementX) + Math.abs(event.movementY) > 4) stop(); });
}

function openMenu(widget, at) {
    const menu = $("midi-menu");
    menu.textContent = "";
    const item = (text, action) => {
        const button = document.createElement("button");
        button.type = "button";
        button.setAttribute("role", "menuitem");
        button.textContent = text;
        button.addEventListener("click", () => { closeMenu(); action(); });
        menu.appendChild(button);
    };
    const cc = learnedController(widget.p);
    if (state.learning === widget) item("Cancel learning", cancelLearning);
    else item(cc >= 0 ? "Learn another MIDI CC" : "Learn MIDI CC", () => startLearning(widget));
    if (cc >= 0) item(`Forget CC ${cc}`, () => { state.model._morvella_learn_forget(cc); mapChanged(); });
    if (state.midiMap.size > 0) item("Clear MIDI Map", () => { state.model._morvella_learn_clear(); mapChanged(); });
    menu.hidden = false;
    const width = menu.offsetWidth, height = menu.offsetHeight;
    menu.style.left = `${Math.max(4, Math.min(window.innerWidth - width - 4, at.left)) + window.scrollX}px`;
    menu.style.top = `${Math.max(4, Math.min(window.innerHeight - height - 4, at.bottom + 2)) + window.scrollY}px`;
    menu.firstChild.focus();
}

function closeMenu() { $("midi-menu").hidden = true; }

function learnStatus(text, refused = false) {
    const status = $("learn-status");
    status.textContent = text;
    status.hidden = text === "";
    status.classList.toggle("refused", refused);
}

function startLearning(widget) {
    if (state.learning) state.learning.row.classList.remove("waiting");
    state.learning = widget;
    widget.row.classList.add("waiting");
    learnStatus(`${widget.p.name}: move a controller to learn it (Escape cancels)`);
    showMap();
}

function cancelLearning() {
    if (!state.learning) return;
    state.learning.row.classList.remove("waiting");
    state.learning = null;
    learnStatus("");
    showMap();
}

// A controller moved while a control waits: the engine's MidiLearn takes it, or says why not and
// the control goes on waiting for another.
function learnFrom(controller) {
    const widget = state.learning;
    const why = state.model.UTF8ToString(state.model._morvella_learn_assign(controller, widget.p.id));
    if (why !== "") {
        learnStatus(`${why}: move another controller (Escape cancels)`, true);
        return;
    }
    widget.row.classList.remove("waiting");
    state.learning = null;
    learnStatus(`${widget.p.name}: CC ${controller}`);
    mapChanged();
}

function mapChanged() {
    state.midiMap = new Map();
    for (const p of state.parameters) {
        const cc = learnedController(p);
        if (cc >= 0) state.midiMap.set(cc, p.id);
    }
    send({ type: "map", entries: Array.from(state.midiMap) });
    showMap();
}

function showMap() {
    for (const widget of state.widgets) {
        const cc = learnedController(widget.p);
        const waiting = state.learning === widget;
        widget.learn.textContent = waiting ? "waiting\u2026" : cc >= 0 ? `CC ${cc}` : "learn";
        widget.learn.classList.toggle("learned", cc >= 0 && !waiting);
        widget.learn.title = waiting ? "Move a controller, or press Escape"
            : cc >= 0 ? `${widget.p.name} follows CC ${cc}: click for Forget` : `Learn a MIDI controller for ${widget.p.name}`;
    }
}

let refreshPending = false;
function refreshSoon() {
    if (refreshPending) return;
    refreshPending = true;
    requestAnimationFrame(() => { refreshPending = false; refreshControls(); });
}

// Every MIDI message the page receives, from Web MIDI or a script: passed to the worklet as it
// came, whatever its channel (bends, pressure, CC 74 and RPNs of MPE's member channels included).
function midiIn(data) {
    const [status, data1 = 0, data2 = 0] = data;
    if (status < 0x80 || status >= 0xf0) return;   // system messages do not reach the synth
    if ((status & 0xf0) === 0xb0) {
        if (state.learning) learnFrom(data1);
        // The page's copy moves as the engine will, so its controls show what a controller set.
        if (state.midiMap.has(data1)) {
            state.model._morvella_learn_handle(status, data1, data2);
            refreshSoon();
        }
    }
    send({ type: "midi", data: [status, data1, data2] });
    if (!state.starting) startSound();
}

// ---- Web MIDI ----

async function setupMidi() {
    if (!navigator.requestMIDIAccess) return;
    try {
        const access = await navigator.requestMIDIAccess();
        const connect = () => {
            const names = [];
            for (const input of access.inputs.values()) {
                input.onmidimessage = (event) => midiIn(event.data);
                names.push(input.name);
            }
            $("midi-status").textContent = names.length ? "MIDI: " + names.join(", ") : "MIDI: no inputs";
        };
        access.onstatechange = connect;
        connect();
    } catch (e) {
        $("midi-status").textContent = "MIDI: not allowed";
    }
}

// ---- oscilloscope: the plug-in's, a rising edge through 0.001 then 512 samples ----

function drawScope() {
    const canvas = $("scope");
    const g = canvas.getContext("2d");
    const data = new Float32Array(state.analyser ? state.analyser.fftSize : 0);
    const frame = () => {
        const width = canvas.clientWidth, height = canvas.clientHeight;
        if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
        g.fillStyle = "#242424";
        g.fillRect(0, 0, width, height);
        if (state.analyser) {
            state.analyser.getFloatTimeDomainData(data);
            const length = 512;
            let start = data.length - 2 * length;
            for (let i = data.length - length - 1; i > data.length - 2 * length - 1024 && i > 0; --i)
                if (data[i] >= 0.001 && data[i - 1] < 0.001) { start = i; break; }
            g.strokeStyle = "#00c3e3";
            g.lineWidth = 1.5;
            g.beginPath();
            for (let i = 0; i < length; ++i) {
                const x = (i * width) / (length - 1);
                const y = height * 0.5 - 0.4 * height * data[start + i];
                if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
            }
            g.stroke();
        }
        requestAnimationFrame(frame);
    };
    frame();
}

// ---- morvella-render in the page ----

function findPreset(name) {
    const exact = state.presets.findIndex((p) => p.category + "/" + p.name === name);
    if (exact >= 0) return exact;
    const byName = state.presets.map((p, i) => (p.name === name ? i : -1)).filter((i) => i >= 0);
    if (byName.length === 1) return byName[0];
    throw new Error(`unknown preset: "${name}"`);
}

// Settings by parameter name or ID, as morvella-render --set: a number, or a choice's text.
function resolveSettings(settings) {
    return Object.entries(settings || {}).map(([key, value]) => {
        const p = state.parameters.find((q) => q.name === key || String(q.id) === key);
        if (!p) throw new Error(`unknown parameter: "${key}"`);
        if (typeof value === "string" && p.kind === "choice") {
            const index = p.choices.indexOf(value);
            if (index < 0) throw new Error(`"${key}" has no choice "${value}"`);
            return [p.id, index];
        }
        return [p.id, Number(value)];
    });
}

// The left channel of morvella-render --preset NAME --float -r RATE, rendered here through an
// OfflineAudioContext and the worklet. options.seed repeats noise (morvella-render --seed) and
// options.set sets parameters after the preset (morvella-render --set).
// Renders asked for together (before the page's next task) at one rate share an offline context,
// played one after another by one worklet: a browser keeps every offline context's WebAssembly
// memory to the page's end and refuses more than about a hundred of them.
async function morvellaRender(presetName, sampleRate, options = {}) {
    await ready;
    const preset = findPreset(presetName);
    const render = {
        preset, settings: resolveSettings(options.set),
        seed: options.seed === undefined ? -1 : options.seed,
        length: Math.ceil(state.model._morvella_phrase_seconds(preset) * sampleRate),
    };
    return new Promise((resolve, reject) => {
        let batch = state.batches.get(sampleRate);
        if (!batch || batch.renders.length === RENDERS_PER_CONTEXT) {
            batch = { sampleRate, renders: [], waiting: [] };
            state.batches.set(sampleRate, batch);
            setTimeout(() => {
                if (state.batches.get(sampleRate) === batch) state.batches.delete(sampleRate);
                state.rendering = state.rendering.then(() => renderBatch(batch));
            }, 0);
        }
        batch.renders.push(render);
        batch.waiting.push({ resolve, reject });
    });
}

// Each render's instrument lives in the module's memory while the batch plays (about half a
// megabyte each, of its 32).
const RENDERS_PER_CONTEXT = 24;

async function renderBatch({ sampleRate, renders, waiting }) {
    try {
        const length = renders.reduce((sum, r) => sum + r.length, 0);
        const context = new OfflineAudioContext({ numberOfChannels: 2, length, sampleRate });
        await context.audioWorklet.addModule("worklet.js");
        const node = new AudioWorkletNode(context, "morvella", {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
            processorOptions: { wasmModule: state.wasmModule, mode: "phrases", renders },
        });
        const started = new Promise((resolve) => {
            node.port.onmessage = (event) => resolve(event.data);
            node.onprocessorerror = () => resolve({ type: "error", message: "the worklet's processor failed" });
        });
        node.connect(context.destination);
        const [status, rendered] = await Promise.all([started, context.startRendering()]);
        node.port.close();
        if (status.type !== "ready") throw new Error("the engine could not start: " + status.message);
        const left = rendered.getChannelData(0);
        let offset = 0;
        renders.forEach((r, i) => {
            waiting[i].resolve(left.slice(offset, offset + r.length));
            offset += r.length;
        });
    } catch (error) {
        waiting.forEach((w) => w.reject(error));
    }
}
window.morvellaRender = morvellaRender;

// ---- start ----

async function initialise() {
    state.wasmModule = await WebAssembly.compileStreaming(fetch("morvella.wasm"));
    // The glue instantiates synchronously, as the worklet needs; the module is already compiled.
    const model = {
        instantiateWasm: (imports, receive) => {
            const instance = new WebAssembly.Instance(state.wasmModule, imports);
            receive(instance, state.wasmModule);
            return instance.exports;
        },
        print: () => {},
        printErr: () => {},
    };
    createMorvellaModule(model);
    state.model = model;
    model._morvella_create(-1);
    state.parameters = JSON.parse(model.UTF8ToString(model._morvella_parameters_json()))
        .map((p, index) => Object.assign(p, { index }));
    state.presets = JSON.parse(model.UTF8ToString(model._morvella_presets_json()));

    buildPanels();
    buildPresetChooser();
    buildKeyboard();
    setupKeyboard();
    refreshControls();
    showMap();
    window.addEventListener("keydown", (event) => {
        if (event.key !== "Escape") return;
        if (!$("midi-menu").hidden) closeMenu();
        else cancelLearning();
    });
    document.addEventListener("pointerdown", (event) => {
        if (!event.target.closest("#midi-menu")) closeMenu();
    });
    $("start").addEventListener("click", startSound);
    $("tempo").addEventListener("change", () => send({ type: "tempo", bpm: Number($("tempo").value) || 120 }));
    setupMidi();
}

const ready = initialise().catch((error) => {
    $("error").hidden = false;
    $("error").textContent = "The engine could not start: " + error;
    throw error;
});

// For scripts and tests: the page's own actions.
window.morvellaPage = {
    ready,
    start: startSound,
    presets: () => state.presets.map((p) => p.category + "/" + p.name),
    parameters: () => state.parameters,
    choosePreset: (name) => choosePreset(findPreset(name)),
    // The latest samples of the worklet's output (the oscilloscope's), oldest first.
    recentOutput: () => {
        const data = new Float32Array(state.analyser.fftSize);
        state.analyser.getFloatTimeDomainData(data);
        return Array.from(data);
    },
    sampleRate: () => (state.context ? state.context.sampleRate : 0),
    // The entry point of Web MIDI's messages: [status, data1, data2].
    midiIn,
    setParameter: (name, plain) => {
        const p = state.parameters.find((q) => q.name === name);
        state.model._morvella_set_plain(p.id, plain);
        setNormalised(p, state.model._morvella_get_normalised(p.index));
        refreshControls();
    },
    // A parameter's plain value as the worklet's engine holds it, after its next render quantum.
    engineValue: (name) => new Promise((resolve, reject) => {
        const p = state.parameters.find((q) => q.name === name);
        if (!state.node || !p) { reject(new Error(state.node ? `unknown parameter: "${name}"` : "the sound is not on")); return; }
        state.reads.push((normalised) => resolve(toPlain(p, normalised)));
        send({ type: "read", index: p.index });
    }),
    // The page's MIDI map, controller number -> parameter name.
    midiMap: () => Object.fromEntries(Array.from(state.midiMap, ([cc, id]) => [cc, state.parameters.find((p) => p.id === id).name])),
    learnStatus: () => $("learn-status").textContent,
    // Samples the engine made that were not finite (the worklet's output guard silences them).
    nonFiniteSamples: () => new Promise((resolve, reject) => {
        if (!state.node) { reject(new Error("the sound is not on")); return; }
        state.reports.push((r) => resolve(r.nonFinite));
        send({ type: "report" });
    }),
};
