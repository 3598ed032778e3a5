#!/usr/bin/env python3
"""Hard material for the loudness stage's ceiling, as tests/program/true_peak_ceiling_test.cpp
makes it: drums (a kick, a snare and bright hats), square waves with their harmonics folded back,
and a mix driven 10 dB into clipping, 3 seconds each, as a 16-bit 44.1 kHz and a 24-bit 48 kHz WAV.

usage: /usr/bin/python3 bench/hard-material.py make FOLDER   writes FOLDER/NAME-RATE.wav, prints the names
       /usr/bin/python3 bench/hard-material.py peak FILE     prints the true peak (dBTP) of FILE by an
                                                             ideal band-limited reconstruction (its
                                                             spectrum zero-padded 8 times)
"""
import sys

import numpy as np
import soundfile


def noise(count):
    # The test's generator: x -> 1664525 x + 1013904223 mod 2^32, from 12345; (x >> 8) / 2^23 - 1.
    values = np.empty(count)
    state = 12345
    for i in range(count):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        values[i] = (state >> 8) / 8388608.0 - 1.0
    return values


def drums(rate):
    t = np.arange(int(3.0 * rate)) / rate
    beat = np.fmod(t, 0.5)
    kick = np.sin(2 * np.pi * (50 * beat + 2.5 * (1 - np.exp(-beat * 40)))) * np.exp(-beat * 12)
    off_beat = np.fmod(t + 0.25, 0.5)
    white = noise(len(t))
    snare = (0.7 * white + np.sin(2 * np.pi * 190 * off_beat)) * np.exp(-off_beat * 22)
    since_hat = np.fmod(t, 0.125)
    steps = white - np.concatenate(([0.0], white[:-1]))
    hat = steps * np.exp(-since_hat * 70) * np.minimum(1.0, since_hat * rate / 4.0)
    return np.stack([0.45 * kick + 0.3 * snare + 0.25 * hat, 0.4 * kick + 0.35 * snare - 0.25 * hat], 1)


def squares(rate):
    t = np.arange(int(3.0 * rate)) / rate
    square = lambda hz: np.where(np.sin(2 * np.pi * hz * t + 0.1) >= 0, 1.0, -1.0)
    return np.stack([0.32 * (square(997) + square(2503) + square(5011)),
                     0.48 * (square(1499) + square(7001))], 1)


def clipped_master(rate):
    t = np.arange(int(3.0 * rate)) / rate
    white = noise(2 * len(t))
    left = sum(a * np.sin(2 * np.pi * hz * t + hz) for hz, a in
               ((110, 0.5), (220, 0.3), (330, 0.2), (1760, 0.1), (5000, 0.05), (12000, 0.03)))
    right = sum(a * np.sin(2 * np.pi * hz * 1.001 * t + 2 * hz) for hz, a in
                ((110, 0.5), (220, 0.3), (330, 0.2), (1760, 0.1), (5000, 0.05), (12000, 0.03)))
    swell = 3.0 * (1.0 + 0.5 * np.sin(2 * np.pi * 2 * t))
    return np.stack([np.clip(swell * (left + 0.05 * white[0::2]), -1, 1),
                     np.clip(swell * (right + 0.05 * white[1::2]), -1, 1)], 1)


def band_limited_peak_dbtp(path, oversampling=8):
    sound, _ = soundfile.read(path, always_2d=True)
    n = 1 << int(np.ceil(np.log2(len(sound) + 8192)))
    peak = 0.0
    for channel in sound.T:
        spectrum = np.fft.rfft(channel, n)
        spectrum[-1] *= 0.5  # the bin at half the rate, shared by both sides of the wider spectrum
        wide = np.zeros(n * oversampling // 2 + 1, complex)
        wide[:len(spectrum)] = spectrum
        peak = max(peak, np.max(np.abs(np.fft.irfft(wide, n * oversampling))) * oversampling)
    return 20 * np.log10(peak)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        for name, make in (("drums", drums), ("squares", squares), ("clipped", clipped_master)):
            for rate, subtype in ((44100, "PCM_16"), (48000, "PCM_24")):
                file = f"{sys.argv[2]}/{name}-{rate}.wav"
                soundfile.write(file, make(rate).astype(np.float32), rate, subtype=subtype)
                print(file)
    elif len(sys.argv) == 3 and sys.argv[1] == "peak":
        print(f"{band_limited_peak_dbtp(sys.argv[2]):.2f}")
    else:
        sys.exit(__doc__)
