#!/usr/bin/env python3
"""The Python module's zelmar.process on music-60s.wav's samples against the program on the file,
for the same work: the exact path (int16 samples against the 16-bit WAV) and the converted path
(float32 samples against a float WAV of them), with the defaults and the ZedeRU preset, on one
thread and on the cores the process may use. Prints
each median and the ratio module / program (the target is at most 1.1), then two threads
processing at once against one.

usage: PYTHONPATH=build/python/module /usr/bin/python3 bench/module_vs_program.py \
           [PROGRAM [INPUT.wav]]     (defaults: build/zelmar2, ../shared/bench/music-60s.wav)
Environment: RUNS (default 7).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import soundfile

import zelmar

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "zelmar2"))
source = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                         os.path.join(root, "..", "shared", "bench", "music-60s.wav"))
runs = int(os.environ.get("RUNS", "7"))


def median_seconds(work):
    work()  # warm-up
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def program_run(input_path, output_path, words):
    return lambda: subprocess.run([program, input_path, output_path, *words], check=True,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


with tempfile.TemporaryDirectory() as work:
    int16, rate = soundfile.read(source, dtype="int16")
    float32 = (int16 / 32768).astype(np.float32)
    float_wav = os.path.join(work, "float.wav")
    soundfile.write(float_wav, float32, rate, subtype="FLOAT")
    out = os.path.join(work, "out.wav")
    print(f"{os.path.basename(source)}: {len(int16) / rate:.1f} s, {runs} runs each, medians")
    print(f"{'path':<10} {'settings':<9} {'threads':<7} {'program':>9} {'module':>9} {'ratio':>6}")
    # One thread each (the module's default), then the cores the process may use (the program's).
    for threads, label in ((1, "1"), (0, "cores")):
        for words in ([], ["ZedeRU"]):
            preset = " ".join(words) or None
            for path, audio, input_path in (("exact", int16, source), ("converted", float32, float_wav)):
                option = ["--threads", "1"] if threads == 1 else []
                t_program = median_seconds(program_run(input_path, out, words + option))
                t_module = median_seconds(
                    lambda: zelmar.process(audio, rate, preset=preset, threads=threads))
                print(f"{path:<10} {preset or 'defaults':<9} {label:<7} {t_program * 1000:7.0f} ms "
                      f"{t_module * 1000:6.0f} ms {t_module / t_program:6.2f}")

    # The GIL is released while processing: two threads take about the time of one on 2 cores.
    one = median_seconds(lambda: zelmar.process(float32, rate, preset="ZedeRU"))

    def two_threads():
        threads = [threading.Thread(target=zelmar.process, args=(float32, rate),
                                    kwargs={"preset": "ZedeRU"}) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    two = median_seconds(two_threads)
    print(f"one thread {one * 1000:.0f} ms, two threads at once {two * 1000:.0f} ms "
          f"({two / one:.2f}x one)")
