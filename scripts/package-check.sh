#!/usr/bin/env bash
# Builds the Debian packages from a Release build folder, unpacks them into a scratch root (dpkg -x:
# the machine's own /usr is not touched), shows their dependencies, and checks what was
# installed: a C program built through pkg-config, a CMake project through find_package(zelmar),
# the Python module imported and used, the installed program run on a file, the installed
# studio serving its page, and the LV2 plug-in found in Debian's LV2 folder and run by lv2file.
# Usage: scripts/package-check.sh <build folder>
set -euo pipefail
source_dir=$(realpath "$(dirname "$0")/..")
build=$(realpath "${1:?usage: $0 <build folder>}")
work=$(mktemp -d "${TMPDIR:-/tmp}/zelmar-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)
root=$work/root
for deb in "$work"/debs/*.deb; do
  echo "== $(basename "$deb")"
  dpkg -I "$deb" | grep -E '^ (Package|Version|Depends|Recommends):'
  dpkg -x "$deb" "$root"
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch
export LD_LIBRARY_PATH=$libdir
export PKG_CONFIG_PATH=$libdir/pkgconfig

# A C file through pkg-config.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$work/consumer-pc" "$source_dir/tests/consumers/consumer.c" \
  $(pkg-config --cflags --libs zelmar) -lm
"$work/consumer-pc" >"$work/consumer-pc.out"
head -n 2 "$work/consumer-pc.out"
loaded=$(ldd "$work/consumer-pc")
[[ $loaded == *"$libdir/libzelmar.so.2"* ]] ||
  { echo "the C consumer did not load the installed library" >&2; exit 1; }

# A CMake project through find_package.
cmake -S "$source_dir/tests/consumers/cmake" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$root/usr" \
  >/dev/null
cmake --build "$work/consumer-cmake" >/dev/null
"$work/consumer-cmake/consumer" >"$work/consumer-cmake.out"
head -n 1 "$work/consumer-cmake.out"

# The Python module from Debian's module folder, with Debian's interpreter.
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 - "$root" <<'PYTHON'
import sys
import numpy as np
import zelmar
assert zelmar.__file__.startswith(sys.argv[1]), zelmar.__file__
audio = (np.sin(np.arange(88200) * 0.05) * 0.3).astype(np.float32)
out = zelmar.process(audio, 22050, preset="ZedeRU")
assert out.shape == audio.shape and out.dtype == np.float32
print(f"python3-zelmar {zelmar.__version__}: processed {len(out)} mono frames at 22050 Hz")
PYTHON

# The installed program on a file, and the installed library finding the installed codec helper.
head -c 400000 /dev/urandom >"$work/in.raw"
"$root/usr/bin/zelmar2" "$work/in.raw" "$work/out.raw" ZedeRU >/dev/null
cmp -s <(head -c 512 "$work/in.raw") <(head -c 512 "$work/out.raw")
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c "
import sys, numpy as np, soundfile, zelmar
soundfile.write('$work/tone.flac', (np.sin(np.arange(48000) * 0.03) * 0.3).astype(np.float32), 48000)
zelmar.process_file('$work/tone.flac', '$work/tone-out.flac', preset='ZedeRU')
print('process_file through the installed zelmar2-codec:', soundfile.info('$work/tone-out.flac').frames, 'frames')
"
# The installed studio, started through the installed program, serving its installed page.
/usr/bin/python3 - "$root/usr/bin/zelmar2" "$work" <<'PYTHON'
import http.client, os, signal, subprocess, sys
temporary = os.path.join(sys.argv[2], "studio-tmp")
os.mkdir(temporary)
studio = subprocess.Popen([sys.argv[1], "--studio", "--no-browser"], stdout=subprocess.PIPE,
                          env=dict(os.environ, TMPDIR=temporary))
address = studio.stdout.readline().decode().strip()
port, token = int(address.split(":")[2].split("/")[0]), address.rsplit("=", 1)[1]
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
connection.request("GET", "/", headers={"Cookie": "zelmar2_studio_%d=%s" % (port, token)})
page = connection.getresponse()
assert page.status == 200 and b"zelmar2 studio" in page.read(), page.status
studio.send_signal(signal.SIGTERM)
assert studio.wait(timeout=60) == -signal.SIGTERM and os.listdir(temporary) == []
print("zelmar2 --studio: the installed page served on", address.split("?")[0])
PYTHON
# The LV2 bundle in Debian's LV2 folder, found by lilv, loading the installed library through its
# run path (without LD_LIBRARY_PATH), and run offline by lv2file.
lv2dir=$libdir/lv2
plugins=$(LV2_PATH=$lv2dir lv2ls)
[[ $plugins == *urn:zelmar2:stereo* && $plugins == *urn:zelmar2:mono* ]] ||
  { echo "lilv found no zelmar2 plug-ins in $lv2dir: $plugins" >&2; exit 1; }
dpkg -I "$work"/debs/zelmar2_*.deb | grep -q '^ Depends:.*libzelmar2 (=' ||
  { echo "the package zelmar2 does not depend on libzelmar2, which its plug-in links" >&2; exit 1; }
loaded=$(env -u LD_LIBRARY_PATH ldd "$lv2dir/zelmar2.lv2/zelmar2.so")
[[ $loaded == *"zelmar2.lv2/../../libzelmar.so.2"* ]] ||
  { echo "the plug-in did not load the installed library: $loaded" >&2; exit 1; }
/usr/bin/python3 -c "
import numpy as np, soundfile
soundfile.write('$work/lv2-in.wav', (np.sin(np.arange(48000) * 0.03) * 0.3).astype(np.float32), 48000, subtype='FLOAT')
"
env -u LD_LIBRARY_PATH LV2_PATH="$lv2dir" lv2file --ignore-clipping -i "$work/lv2-in.wav" \
  -o "$work/lv2-out.wav" urn:zelmar2:mono >/dev/null
echo "zelmar2.lv2: $(cd "$lv2dir" && echo zelmar2.lv2/*) run by lv2file"
echo "packages: installed into a scratch root and used"
