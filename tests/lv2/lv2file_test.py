"""The plug-in run offline by Debian's lv2file on a float WAV equals the library's float path
after the plug-in's latency (lv2file does not compensate it), within -100 dBFS RMS.
Usage: lv2file_test.py <lv2_host_test> <bundle folder> (the zelmar module on PYTHONPATH).
Exit 77 (skipped) without lv2file."""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import soundfile
import zelmar

host_test, bundle = sys.argv[1], sys.argv[2]
if shutil.which("lv2file") is None:
    print("skipped: lv2file is not installed")
    sys.exit(77)

rate = 48000
settings = {"split_frequency": 50, "threshold_high": 0.05, "gain_high": 1.5, "gain_low": 1.0}
time = np.arange(3 * rate) / rate
fades = np.minimum(1.0, np.minimum(time, time[::-1]) / 0.05)  # 50 ms in and out
sound = (np.stack([0.3 * np.sin(2 * np.pi * 220 * time) * (0.5 + 0.5 * np.sin(2 * np.pi * 2 * time)),
                   0.2 * np.sin(2 * np.pi * 3100 * time + 1)], axis=1) * fades[:, None]).astype(np.float32)
latency = int(subprocess.run([host_test, bundle, "--latency", str(rate)], check=True,
                             capture_output=True, text=True).stdout)

with tempfile.TemporaryDirectory() as scratch:
    source, result = os.path.join(scratch, "in.wav"), os.path.join(scratch, "out.wav")
    # The sound and then silence as long as the latency, to bring its end out.
    padded = np.concatenate([sound, np.zeros((latency, 2), np.float32)])
    soundfile.write(source, padded, rate, subtype="FLOAT")
    parameters = [word for name, value in settings.items() for word in ("-p", f"{name}:{value}")]
    env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
    subprocess.run(["lv2file", "--ignore-clipping", "-i", source, "-o", result, *parameters,
                    "urn:zelmar2:stereo"], check=True, env=env, stdout=subprocess.DEVNULL)
    out, out_rate = soundfile.read(result, dtype="float32", always_2d=True)

reference = zelmar.process(sound, rate, **settings)
assert out_rate == rate and out.shape == padded.shape, (out_rate, out.shape)
difference = out[latency:] - reference
db = 10 * np.log10(np.mean(difference.astype(np.float64) ** 2) + 1e-300)
print(f"lv2file after {latency} frames against the float path: {db:.1f} dBFS RMS")
assert db < -100.0, db
