
// ---- Morvella's audio worklet processor (emscripten's glue for the engine is above) ----
//
// One instance of the engine per node. The page compiles morvella.wasm and hands the module over
// in processorOptions, with what to play:
//   mode "live":   MIDI, parameter and tempo messages on the port, 128 samples a quantum;
//   mode "phrase": morvella-render --preset's render of one preset (its phrase and tail, in its
//                  blocks of 512), handed out a quantum at a time, then silence.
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
        const engine = {
            instantiateWasm: (imports, receive) => {
                const instance = new WebAssembly.Instance(o.wasmModule, imports);
                receive(instance, o.wasmModule);
                return instance.exports;
            },
            print: () => {},
            printErr: () => {},
        };
        createMorvellaModule(engine);
        this.engine = engine;
        this.heap = engine.HEAPF32;

        engine._morvella_create(o.seed === undefined ? -1 : o.seed);
        if (o.preset !== undefined && o.preset >= 0)
            engine._morvella_load_preset(o.preset);
        for (const [id, value] of o.settings || [])
            engine._morvella_set_plain(id, value);

        // The page's own values (controls moved before the sound started), in host order.
        for (const [index, value] of o.normalised || [])
            engine._morvella_set_normalised(index, value);

        this.mode = o.mode;
        if (this.mode === "phrase") {
            this.total = engine._morvella_phrase_start(o.preset, sampleRate);
            this.blockStart = 0;
            this.blockLength = 0;
            this.blockRead = 0;
            this.port.postMessage({ type: "phrase", samples: this.total });
        } else {
            engine._morvella_prepare(sampleRate);
            if (o.bpm) engine._morvella_set_tempo(o.bpm);
            this.left = engine._morvella_output(0) >> 2;
            this.right = engine._morvella_output(1) >> 2;
            this.port.onmessage = (event) => this.receive(event.data);
        }
        this.nonFinite = 0;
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
            case "tempo":
                engine._morvella_set_tempo(message.bpm);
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

        if (this.mode === "phrase") {
            for (let i = 0; i < n; ++i) {
                if (this.blockRead === this.blockLength) {
                    this.blockLength = this.engine._morvella_phrase_next();
                    this.blockRead = 0;
                    this.blockStart = this.engine._morvella_phrase_output(0) >> 2;
                    if (this.blockLength === 0) {
                        for (let j = i; j < n; ++j) { left[j] = 0; if (right) right[j] = 0; }
                        return true;
                    }
                }
                const sample = heap[this.blockStart + this.blockRead++];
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
        return true;
    }
}

registerProcessor("morvella", MorvellaProcessor);
}
