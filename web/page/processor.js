
// ---- Morvella's audio worklet processor (emscripten's glue for the engine is above) ----
//
// One instance of the engine's module per node. The page compiles morvella.wasm and hands the
// module over in processorOptions, with what to play:
//   mode "live":    MIDI, parameter, MIDI map and tempo messages on the port, 128 samples a quantum;
//   mode "phrases": morvella-render --preset's renders of a list of presets (each its phrase and
//                   tail, in its blocks of 512), one after another, a quantum at a time.
// The processor posts "ready" once the engine is made, or "error" with the reason it could not be.
// A render quantum allocates nothing: the views of the engine's memory are made once (the memory
// never grows) and copied element by element.

// The page loads this file too (for the engine's catalogue and presets), where there is no
// AudioWorkletProcessor to extend.
if (typeof AudioWorkletProcessor === "function") {

// The glue's clock (juce::Time, the random seed of an unseeded render) reads performance.now(),
// which a worklet's scope lacks.
if (typeof performance === "undefined")
    globalThis.performance = { now: () => Date.now() };

class MorvellaProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const o = options.processorOptions;
        this.mode = "failed";
        try {
            this.start(o);
            this.port.postMessage(this.mode === "phrases" ? { type: "ready", lengths: this.lengths } : { type: "ready" });
        } catch (error) {
            // Told to the page, which rejects the render or shows the message, rather than a
            // worklet that plays silence.
            this.mode = "failed";
            this.port.postMessage({ type: "error", message: String(error && error.message || error) });
        }
    }

    start(o) {
        let failure = "";
        const engine = {
            instantiateWasm: (imports, receive) => {
                const instance = new WebAssembly.Instance(o.wasmModule, imports);
                receive(instance, o.wasmModule);
                return instance.exports;
            },
            print: () => {},
            printErr: (text) => { failure = text; },
        };
        createMorvellaModule(engine);
        // The glue reports an instantiation that failed (a browser out of WebAssembly memories)
        // only through printErr, and leaves the exports undefined.
        if (typeof engine._morvella_create !== "function")
            throw new Error(failure || "the engine's module did not instantiate");
        this.engine = engine;
        this.heap = engine.HEAPF32;
        this.nonFinite = 0;

        if (o.mode === "phrases") {
            // morvella-render --preset's renders, one after another, each on a fresh instrument
            // of its own slot, all made here so that a render quantum only switches between them.
            this.lengths = [];
            o.renders.forEach((render, slot) => {
                engine._morvella_select(slot);
                engine._morvella_create(render.seed === undefined ? -1 : render.seed);
                engine._morvella_load_preset(render.preset);
                for (const [id, value] of render.settings || [])
                    engine._morvella_set_plain(id, value);
                engine._morvella_phrase_start(render.preset, sampleRate);
                this.lengths.push(render.length);
            });
            this.render = 0;
            this.written = 0;      // samples of the current render handed out
            this.blockStart = 0;
            this.blockLength = 0;
            this.blockRead = 0;
            engine._morvella_select(0);
            this.mode = "phrases";
            return;
        }

        engine._morvella_create(o.seed === undefined ? -1 : o.seed);
        // The page's own values (controls moved before the sound started), in host order.
        for (const [index, value] of o.normalised || [])
            engine._morvella_set_normalised(index, value);
        this.setMap(o.midiMap || []);
        engine._morvella_prepare(sampleRate);
        if (o.bpm) engine._morvella_set_tempo(o.bpm);
        this.left = engine._morvella_output(0) >> 2;
        this.right = engine._morvella_output(1) >> 2;
        this.reads = [];
        this.port.onmessage = (event) => this.receive(event.data);
        this.mode = "live";
    }

    // The player's MIDI map, [controller, parameter ID] pairs, whole: a message is handled
    // between render quanta, so no quantum sees half of it.
    setMap(entries) {
        this.engine._morvella_learn_clear();
        for (const [controller, id] of entries)
            this.engine._morvella_learn_assign(controller, id);
    }

    receive(message) {
        const engine = this.engine;
        switch (message.type) {
            case "midi":
                engine._morvella_midi(message.data[0] | 0, message.data[1] | 0, message.data[2] | 0);
                break;
            case "normalised":
                engine._morvella_set_normalised(message.index, message.value);
                break;
            case "values":
                // A preset, read on the page's side as a host reads a program on its message
                // thread: here only the parameters move, and the sound changes under a held note.
                for (let i = 0; i < message.values.length; ++i)
                    engine._morvella_set_normalised(i, message.values[i]);
                break;
            case "map":
                this.setMap(message.entries);
                break;
            case "tempo":
                engine._morvella_set_tempo(message.bpm);
                break;
            case "read":
                // Answered after the next quantum, once the MIDI sent before it has been played.
                this.reads.push(message.index);
                break;
            case "report":
                this.port.postMessage({ type: "report", nonFinite: engine._morvella_non_finite_samples() });
                break;
        }
    }

    process(inputs, outputs) {
        const output = outputs[0];
        const left = output[0];
        const right = output.length > 1 ? output[1] : null;
        const n = left.length;
        const heap = this.heap;

        if (this.mode === "failed") {
            left.fill(0);
            if (right) right.fill(0);
            return false;
        }

        if (this.mode === "phrases") {
            // Each render lasts exactly the length the page sized its part of the context for.
            const engine = this.engine;
            for (let i = 0; i < n; ++i) {
                let sample = 0;
                while (this.render < this.lengths.length && this.written === this.lengths[this.render]) {
                    if (++this.render < this.lengths.length) engine._morvella_select(this.render);
                    this.written = 0;
                    this.blockRead = this.blockLength = 0;
                }
                if (this.render < this.lengths.length) {
                    if (this.blockRead === this.blockLength) {
                        this.blockLength = engine._morvella_phrase_next();
                        this.blockRead = 0;
                        this.blockStart = engine._morvella_phrase_output(0) >> 2;
                    }
                    if (this.blockRead < this.blockLength)
                        sample = heap[this.blockStart + this.blockRead++];
                    ++this.written;
                }
                left[i] = sample;
                if (right) right[i] = sample;
            }
            return true;
        }

        this.engine._morvella_render(n);
        for (let i = 0; i < n; ++i) {
            left[i] = heap[this.left + i];
            if (right) right[i] = heap[this.right + i];
        }
        // Only a script's question makes a message here.
        while (this.reads.length > 0) {
            const index = this.reads.shift();
            this.port.postMessage({ type: "read", index, value: this.engine._morvella_get_normalised(index) });
        }
        return true;
    }
}

registerProcessor("morvella", MorvellaProcessor);
}
