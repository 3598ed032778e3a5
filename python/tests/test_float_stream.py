"""zelmar.FloatStream: the float path's sound after the latency, in blocks of any size, at any
rate; the equalizer learned while the sound passes and its curve carried over; the documented
exceptions."""
import numpy as np
import pytest
import soundfile

import zelmar
from conftest import CASES


def music(channels):
    """Six seconds of music as float32 between a short silence before and after (the float path's
    converters ease into a sound's first frames and cut what they make past its end)."""
    audio, _ = soundfile.read(CASES / "inputs" / "music-a.wav", dtype="float32")
    audio = np.concatenate([np.zeros((441, 2), np.float32), audio, np.zeros((4410, 2), np.float32)])
    return audio if channels == 2 else ((audio[:, 0] + audio[:, 1]) * np.float32(0.5))


def streamed(stream, audio, seed):
    """The audio and then silence through the stream in random blocks; what comes out after the
    latency, as long as the audio."""
    latency = stream.latency
    fed = np.concatenate([audio, np.zeros((latency,) + audio.shape[1:], np.float32)])
    blocks, done = [], 0
    for size in np.random.default_rng(seed).integers(1, 3000, len(fed)):
        if done >= len(fed):
            break
        blocks.append(stream.process(fed[done:done + size]))
        done += size
    out = np.concatenate(blocks)
    assert not out[:latency].any()
    return out[latency:]


def rms_dbfs(difference):
    return 10 * np.log10(np.mean(np.square(difference.astype(np.float64))) + 1e-30)


@pytest.mark.parametrize("rate,channels", [(44100, 2), (48000, 1)])
def test_stream_is_the_float_path_after_its_latency(rate, channels):
    audio = music(channels)
    stream = zelmar.FloatStream(rate, channels, "50 30 10 10", max_frames=1024)
    out = streamed(stream, audio, 1)
    assert out.shape == audio.shape and out.dtype == np.float32
    assert rms_dbfs(out - zelmar.process(audio, rate, preset="50 30 10 10")) < -100


def test_learned_curve_gives_the_float_paths_equalizer_and_carries_over():
    audio = music(2)
    stream = zelmar.FloatStream(44100, 2, "ZedeRU")
    assert stream.curve is None
    stream.learn(True)
    stream.process(audio)
    stream.learn(False)
    stream.reset()
    learned = streamed(stream, audio, 2)
    assert rms_dbfs(learned - zelmar.process(audio, 44100, preset="ZedeRU")) < -90
    fresh = zelmar.FloatStream(44100, 2, "ZedeRU")
    fresh.curve = stream.curve
    assert np.array_equal(streamed(fresh, audio, 3), learned)


@pytest.mark.parametrize("call,error", [
    (lambda: zelmar.FloatStream(44100, 3), ValueError),
    (lambda: zelmar.FloatStream(999, 2), ValueError),
    (lambda: zelmar.FloatStream(44100, 2, max_frames=0), ValueError),
    (lambda: zelmar.FloatStream(44100, 2).process(np.zeros((10, 2), np.float64)), TypeError),
    (lambda: zelmar.FloatStream(44100, 2).process(np.zeros((10, 1), np.float32)), ValueError),
    (lambda: zelmar.FloatStream(44100, 2).learn(False), ValueError),
    (lambda: setattr(zelmar.FloatStream(44100, 2), "curve", np.zeros(7, np.float32)), ValueError),
])
def test_bad_arguments_raise_the_documented_exception(call, error):
    with pytest.raises(error):
        call()


def test_not_a_number_is_silence():
    stream = zelmar.FloatStream(48000, 2, max_frames=512)
    block = np.full((512, 2), np.nan, np.float32)
    block[::3] = np.inf
    for _ in range(100):
        assert np.isfinite(stream.process(block)).all()
