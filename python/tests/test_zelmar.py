"""The zelmar module: the program's results on arrays and files, the streaming processor, the
loudness figures, the documented exceptions, and processing without the GIL."""
import hashlib
import json
import struct
import threading
import time

import numpy as np
import pytest
import soundfile

import zelmar
from conftest import CASES, reference_cases, run_program


def exact_cases():
    """The recorded runs that take the exact path from a named file, with at least one frame."""
    chosen = []
    for case in reference_cases():
        if case["exit"] != 0 or case["input"] == "-" or case["sha256"] == "-":
            continue
        if any(word.startswith("-") for word in case["words"]):
            continue
        if (CASES / "inputs" / case["input"]).stat().st_size < 4:
            continue
        chosen.append(case)
    return chosen


@pytest.mark.parametrize("case", exact_cases(), ids=lambda case: case["id"])
def test_int16_audio_gives_the_programs_samples(case):
    """The result, as the file the program writes (completed with zeros to an odd length, the
    input's first and last 512 bytes copied over it), has the recorded SHA-256."""
    data = (CASES / "inputs" / case["input"]).read_bytes()
    settings = zelmar.Settings.from_command_line(case["words"][2:])
    if len(data) % 4 and settings["auto_eq"] > 0:
        pytest.skip("the bytes after the last whole frame reach the equalizer's first window")
    audio = np.frombuffer(data[: len(data) // 4 * 4], dtype="<i2").reshape(-1, 2)
    out = zelmar.process(audio, 44100, preset=settings)
    assert out.dtype == np.float32 and out.shape == audio.shape
    samples = out * 32768
    assert np.array_equal(samples, np.round(samples))
    file = bytearray(samples.astype("<i2").tobytes().ljust(len(data), b"\0"))
    ends = min(512, len(data))
    file[len(data) - ends:] = data[len(data) - ends:]
    file[:ends] = data[:ends]
    assert hashlib.sha256(bytes(file)).hexdigest() == case["sha256"]


def tone(rate, channels, seconds=2.0, hz=440.0):
    t = np.arange(int(rate * seconds)) / rate
    columns = [(0.25 + 0.2 * np.sin(np.pi * t)) * np.sin(2 * np.pi * hz * t + c) for c in range(channels)]
    audio = np.stack(columns, axis=1).astype(np.float32)
    return audio[:, 0].copy() if channels == 1 else audio


@pytest.mark.parametrize("rate,channels,words,loudness", [
    (48000, 1, ["ZedeRU"], None),
    (22050, 2, ["50", "40", "10", "10"], None),
    (44100, 2, [], -16),
])
def test_float_audio_gives_the_programs_converted_output(tmp_path, rate, channels, words, loudness):
    audio = tone(rate, channels)
    soundfile.write(tmp_path / "in.wav", audio, rate, subtype="FLOAT")
    options = ["--loudness", str(loudness)] if loudness is not None else []
    assert run_program(tmp_path, "in.wav", "out.wav", *words, *options).returncode == 0
    expected, _ = soundfile.read(tmp_path / "out.wav", dtype="float32")
    out = zelmar.process(audio, rate, preset=" ".join(words) or None, loudness=loudness)
    assert out.shape == audio.shape and out.dtype == np.float32
    assert np.array_equal(out, expected)


def test_float64_audio_is_processed_as_float32_and_comes_back_as_float64():
    audio = tone(48000, 2).astype(np.float64) + 1e-9  # off float32's grid
    out = zelmar.process(audio, 48000, preset="ZedeRU")
    assert out.dtype == np.float64 and out.shape == audio.shape
    as_float32 = zelmar.process(audio.astype(np.float32), 48000, preset="ZedeRU")
    assert np.array_equal(out, as_float32.astype(np.float64))
    assert zelmar.measure(audio, 48000) == zelmar.measure(audio.astype(np.float32), 48000)


@pytest.mark.parametrize("rate", [44100, 48000])
@pytest.mark.parametrize("level", [-50, -70, -90, -100])
@pytest.mark.parametrize("preset", [None, "ZedeRU"])
def test_quiet_tones_keep_their_resolution(rate, level, preset):
    """As the program's QuietTones table: the tone and the tone three times as loud, the latter
    scaled down being the processing's own response; what the quiet result differs from it by
    stays under -120 dBFS, and 120 dB under the tone (single-precision arithmetic) with the
    defaults, 95 dB with the preset (whose equalizer raises the tone's faintest bins by up to
    80 dB)."""
    t = np.arange(int(2.5 * rate)) / rate
    quiet = (10 ** (level / 20) * np.sin(2 * np.pi * 1000 * t)).astype(np.float32)
    quiet = np.stack([quiet, quiet], axis=1)
    out = zelmar.process(quiet, rate, preset=preset).astype(np.float64)[rate:]
    reference = zelmar.process(quiet * 3, rate, preset=preset).astype(np.float64)[rate:]
    scale = np.sum(out * reference) / np.sum(reference * reference)
    noise = np.sqrt(np.mean((out - scale * reference) ** 2))
    tone_rms = np.sqrt(np.mean((scale * reference) ** 2))
    assert 20 * np.log10(tone_rms * np.sqrt(2)) > level + 10, "the processing lifts quiet sound"
    assert 20 * np.log10(noise) <= -120
    assert 20 * np.log10(tone_rms / noise) >= (95 if preset else 120)


def test_threads_share_a_call_without_changing_it():
    audio = tone(44100, 2, seconds=3.0)
    exact = (audio * 20000).astype(np.int16)
    for preset in ["ZedeRU", "50 40 10 10"]:
        for samples in (audio, exact):
            alone = zelmar.process(samples, 44100, preset=preset)
            assert np.array_equal(zelmar.process(samples, 44100, preset=preset, threads=3), alone)
            assert np.array_equal(zelmar.process(samples, 44100, preset=preset, threads=0), alone)


def test_process_file_writes_what_the_program_writes(tmp_path):
    soundfile.write(tmp_path / "in.flac", tone(32000, 1), 32000, subtype="PCM_16")
    assert run_program(tmp_path, "in.flac", "program.flac", "ZedeRU", "--true-peak", "-2").returncode == 0
    zelmar.process_file(str(tmp_path / "in.flac"), str(tmp_path / "module.flac"), preset="ZedeRU",
                        true_peak=-2, report=str(tmp_path / "report.html"))
    assert (tmp_path / "module.flac").read_bytes() == (tmp_path / "program.flac").read_bytes()
    assert "<svg" in (tmp_path / "report.html").read_text()
    with pytest.raises(zelmar.Error) as failure:
        zelmar.process_file(str(tmp_path / "missing.wav"), str(tmp_path / "x.wav"))
    assert failure.value.args[1] == -1 and "could not be opened" in failure.value.args[0]


def test_process_file_carries_the_tags_and_writes_loudness_tags_as_the_program_does(tmp_path):
    flac = pytest.importorskip("mutagen.flac")
    soundfile.write(tmp_path / "in.flac", tone(44100, 2), 44100, subtype="PCM_24")
    tagged = flac.FLAC(tmp_path / "in.flac")
    tagged["title"], tagged["replaygain_track_gain"] = "Song", "+3.00 dB"
    tagged.save()
    assert run_program(tmp_path, "in.flac", "program.flac", "--replaygain").returncode == 0
    zelmar.process_file(str(tmp_path / "in.flac"), str(tmp_path / "module.flac"), replaygain=1)
    assert (tmp_path / "module.flac").read_bytes() == (tmp_path / "program.flac").read_bytes()
    tags = flac.FLAC(tmp_path / "module.flac").tags
    assert tags["title"] == ["Song"] and tags["replaygain_track_gain"] != ["+3.00 dB"]


@pytest.mark.parametrize("preset", [None, "ZedeRU"])
def test_every_frame_gives_the_programs_every_frame_run(tmp_path, preset):
    rng = np.random.default_rng(5)
    audio = (rng.standard_normal((3 * 8192 + 77, 2)) * 3000).astype(np.int16)
    soundfile.write(tmp_path / "in.wav", audio, 44100, subtype="PCM_16")
    words = [preset] if preset else []
    assert run_program(tmp_path, "in.wav", "out.wav", *words, "--every-frame").returncode == 0
    expected, _ = soundfile.read(tmp_path / "out.wav", dtype="int16")
    for module_run in [lambda: zelmar.process(audio, 44100, preset=preset, every_frame=True),
                       lambda: zelmar.process(audio, 44100, preset=preset, every_frame=True, threads=3)]:
        out = module_run()
        assert np.array_equal(out * 32768, expected)
    zelmar.process_file(str(tmp_path / "in.wav"), str(tmp_path / "module.wav"), preset=preset,
                        every_frame=True)
    assert (tmp_path / "module.wav").read_bytes() == (tmp_path / "out.wav").read_bytes()


def test_settings_repr_is_the_programs_summary():
    for case_id, words in [("preset-lin120", "ZedeRU 120"), ("adv-autoeq", "ADVANCED 60 50 30 20 50 20 25 50 70 30 80 1 30")]:
        console = (CASES / "expected" / f"{case_id}.stdout").read_text()
        assert repr(zelmar.Settings(words)) in console
    settings = zelmar.Settings("ZedeRU", auto_eq=80)
    assert settings["auto_eq"] == 80 and settings["loudness"] is None
    assert set(settings.fields()) == set(zelmar.Settings.FIELDS)


@pytest.mark.parametrize("preset,pieces", [
    (None, [1]),
    ("50 40 10 10", [2, 3, 5, 7, 8191, 8209]),
    ("35 40 20 20 35 60 40 60 50 0 1", [10000]),
    ("ZedeRU", None),
])
def test_processor_equals_the_whole_buffer_after_its_latency(preset, pieces):
    data = (CASES / "inputs" / "music-a.wav").read_bytes()
    audio = np.frombuffer(data[: len(data) // 4 * 4], dtype="<i2").reshape(-1, 2)[:100000]
    settings = zelmar.Settings(preset)
    if settings["auto_eq"] > 0:
        curve = zelmar.survey(audio, preset=settings)
        processor = zelmar.Processor(settings, curve=curve)
        # The whole sound with that curve from silence is the stream of it in one piece.
        whole_stream = zelmar.Processor(settings, curve=curve)
        whole = np.concatenate([whole_stream.process(audio), whole_stream.finish()])[whole_stream.latency:]
    else:
        processor = zelmar.Processor(settings)
        whole = zelmar.process(audio, 44100, preset=settings)
    if pieces is None:
        pieces = list(np.random.default_rng(21).integers(1, 20000, 100))
    outputs, done, turn = [], 0, 0
    while done < len(audio):
        n = int(pieces[turn % len(pieces)])
        outputs.append(processor.process(audio[done:done + n]))
        done, turn = done + n, turn + 1
    outputs.append(processor.finish())
    streamed = np.concatenate(outputs)
    assert not streamed[: processor.latency].any()
    assert np.array_equal(streamed[processor.latency:], whole)


def canonical_wav(samples):
    """A 16-bit stereo 44,100 Hz WAV with the plain 44-byte header, as the exact path reads it."""
    data = samples.astype("<i2").tobytes()
    header = (b"RIFF" + struct.pack("<I", len(data) + 36) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" +
              struct.pack("<I", len(data)))
    return header + data


def test_measure_gives_the_reports_figures(tmp_path):
    """The report measures a CD-quality file as its 16-bit samples: measure() of those samples
    gives the report's figures, to its two decimals, and of the same sound as floats within a
    rounding of them."""
    sound = tone(44100, 2, seconds=5.0, hz=1000)
    samples = np.round(sound * 32767).astype(np.int16)
    (tmp_path / "in.wav").write_bytes(canonical_wav(samples))
    assert run_program(tmp_path, "in.wav", "out.wav", "--report", "r.json").returncode == 0
    reported = json.loads((tmp_path / "r.json").read_text())["loudness"]["input"]
    figures = zelmar.measure(samples, 44100)
    for name in ("integrated_lufs", "range_lu", "true_peak_dbtp", "sample_peak_dbfs",
                 "max_short_term_lufs"):
        assert figures[name] == pytest.approx(reported[name], abs=0.0051), name
    assert figures["sample_peak_dbfs"] == pytest.approx(20 * np.log10(0.45), abs=0.1)
    floats = zelmar.measure(sound, 44100)
    assert floats["integrated_lufs"] == pytest.approx(figures["integrated_lufs"], abs=0.01)
    silent = zelmar.measure(np.zeros(48000, dtype=np.float32), 48000)
    assert silent["integrated_lufs"] is None and silent["sample_peak_dbfs"] is None


stereo = np.zeros((1000, 2), dtype=np.float32)


@pytest.mark.parametrize("call,error", [
    (lambda: zelmar.process(stereo.astype(np.float16), 44100), TypeError),
    (lambda: zelmar.process(stereo.astype(np.int32), 44100), TypeError),
    (lambda: zelmar.process(np.zeros((1000, 3), np.float32), 44100), ValueError),
    (lambda: zelmar.process(np.zeros((10, 2, 2), np.float32), 44100), ValueError),
    (lambda: zelmar.process(np.zeros((0, 2), np.float32), 44100), ValueError),
    (lambda: zelmar.process(stereo, 0), ValueError),
    (lambda: zelmar.process(stereo, -44100), ValueError),
    (lambda: zelmar.process(np.zeros((2, 1000), np.float32).T, 44100), ValueError),
    (lambda: zelmar.process(np.full((10, 2), np.nan, np.float32), 44100), ValueError),
    (lambda: zelmar.process(np.full(10, np.inf, np.float32), 44100), ValueError),
    (lambda: zelmar.process(np.full(10, 1e300), 44100), ValueError),
    (lambda: zelmar.process(np.zeros(1000, np.int16), 44100), ValueError),
    (lambda: zelmar.process(np.zeros((1000, 2), np.int16), 48000), ValueError),
    (lambda: zelmar.process(stereo, 44100, volume=3), KeyError),
    (lambda: zelmar.process(stereo, 44100, loudness=3), ValueError),
    (lambda: zelmar.process(stereo, 44100, gain_low=float("nan")), ValueError),
    (lambda: zelmar.process(stereo, 44100, preset="ADVANCED 1 2"), ValueError),
    (lambda: zelmar.process(stereo, 44100, preset="ZedeRU 0"), ValueError),
    (lambda: zelmar.process(stereo, 44100, preset="Nope"), ValueError),
    (lambda: zelmar.process(stereo, 44100, preset=["35", "forty"]), ValueError),
    (lambda: zelmar.Settings("ZedeRU 1x2"), ValueError),
    (lambda: zelmar.Settings("35 nan"), ValueError),
    (lambda: zelmar.measure(stereo, 0), ValueError),
    (lambda: zelmar.measure(np.zeros((5, 3), np.float32), 44100), ValueError),
    (lambda: zelmar.measure(stereo.astype(np.float16), 44100), TypeError),
    (lambda: zelmar.process_file("-", "out.wav"), ValueError),
    (lambda: zelmar.survey(np.zeros((1000, 2), np.int16)), ValueError),
    (lambda: zelmar.survey(stereo, preset="ZedeRU"), TypeError),
    (lambda: zelmar.Processor("ZedeRU"), ValueError),
    (lambda: zelmar.Processor(curve=np.zeros(16384, np.float32)), ValueError),
    (lambda: zelmar.Processor("ZedeRU", curve=np.zeros(7, np.float32)), ValueError),
    (lambda: zelmar.Processor().process(np.zeros((10, 2), np.float32)), TypeError),
    (lambda: zelmar.Processor().process(np.zeros(10, np.int16)), ValueError),
])
def test_bad_arguments_raise_the_documented_exception(call, error):
    with pytest.raises(error):
        call()


def test_a_finished_processor_refuses_more():
    processor = zelmar.Processor()
    processor.finish()
    with pytest.raises(ValueError):
        processor.process(np.zeros((10, 2), np.int16))


def test_processing_runs_without_the_gil():
    """While two threads process, the main thread keeps running Python code. A call that held the
    GIL inside the library would keep every other thread out for as long as it runs there, so the
    main thread must be seen running in the middle half of each call (the ends are left out: there
    the calling thread is still, or again, in Python). A scheduler, however busy, lets a runnable
    thread in many times over such a stretch; a held GIL never does. The sound is made long
    enough for one call alone to take a second, so that the middle half is long on any machine."""
    audio = tone(44100, 2, seconds=5.0)
    while True:
        start = time.monotonic()
        zelmar.process(audio, 44100, preset="ZedeRU")
        if time.monotonic() - start >= 1.0:
            break
        audio = np.concatenate([audio, audio])
    presets = ["ZedeRU", "50 40 10 10"]
    calls, results = [None, None], [None, None]

    def work(index):
        start = time.monotonic()
        results[index] = zelmar.process(audio, 44100, preset=presets[index])
        calls[index] = (start, time.monotonic())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    sightings = []
    while any(thread.is_alive() for thread in threads):
        sightings.append(time.monotonic())
    for thread in threads:
        thread.join()
    for start, end in calls:
        quarter = (end - start) / 4
        seen = sum(1 for moment in sightings if start + quarter < moment < end - quarter)
        assert seen > 0, (start, end, len(sightings))
    # Each thread got what it gets alone.
    for preset, result in zip(presets, results):
        assert np.array_equal(result, zelmar.process(audio, 44100, preset=preset))


def test_help_and_version():
    assert zelmar.__version__.count(".") == 2
    assert "float32" in zelmar.process.__doc__ and "int16" in zelmar.process.__doc__
    assert zelmar.Processor.__doc__ and zelmar.Settings.__doc__ and zelmar.measure.__doc__


def test_numbers_alone_and_command_line_words_are_taken():
    assert zelmar.Settings(["35", "40"]).summary == zelmar.Settings("35 40").summary
    assert zelmar.Settings("zederu 1.2e2")["linearity"] == 120
    # The program reads an unknown word as 0; from_command_line does the same on request.
    assert zelmar.Settings.from_command_line("Nope")["split_frequency"] == 0
