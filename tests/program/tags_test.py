"""Tags and pictures carried from every input format into every output format.

Run by ctest as: python3 tags_test.py ZELMAR2; `python3 tags_test.py --seeds FOLDER` writes the
decode fuzz target's tagged seeds (fuzz/corpus/fuzz_decode/tagged_*). Each input format (FLAC, MP3, Ogg Vorbis, Opus,
WAV, AIFF) is made here with libsndfile (python3-soundfile) and tagged with mutagen, an
implementation of the tag formats independent of the program's; a batch run per output format
converts all of them, and mutagen reads the outputs back: the common fields are equal, the
picture's bytes, type and description are kept, and the stale loudness tags are gone. Exits 77
(skipped) without numpy, soundfile or mutagen.
"""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    import mutagen
    import mutagen.aiff
    import mutagen.flac
    import mutagen.id3 as id3
    import mutagen.oggopus
    import mutagen.oggvorbis
    import mutagen.wave
    import numpy
    import soundfile
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

FORMATS = {  # extension: (soundfile format, subtype, rate)
    "flac": ("FLAC", "PCM_16", 44100),
    "mp3": ("MP3", "MPEG_LAYER_III", 44100),
    "ogg": ("OGG", "VORBIS", 44100),
    "opus": ("OGG", "OPUS", 48000),
    "wav": ("WAV", "PCM_24", 48000),
    "aiff": ("AIFF", "PCM_16", 44100),
}

FIELDS = {
    "title": "Ünïcode Title", "artist": "The Artist", "album": "The Album",
    "albumartist": "Various", "tracknumber": "3", "discnumber": "2", "date": "2024",
    "genre": "Ambient", "comment": "A comment", "composer": "A Composer", "isrc": "USRC17607839",
    "lyrics": "La la la",
}
ID3_FRAMES = {
    "title": id3.TIT2, "artist": id3.TPE1, "album": id3.TALB, "albumartist": id3.TPE2,
    "tracknumber": id3.TRCK, "discnumber": id3.TPOS, "date": id3.TDRC, "genre": id3.TCON,
    "composer": id3.TCOM, "isrc": id3.TSRC,
}
STALE = {"REPLAYGAIN_TRACK_GAIN": "-7.00 dB", "REPLAYGAIN_TRACK_PEAK": "0.98",
         "R128_TRACK_GAIN": "-512"}


def png(width=3, height=2):
    """A small valid PNG: the bytes that must come through unchanged."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes([(40 * x + y) % 256 for x in range(3 * width)]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


COVER = png()
COVER_DESCRIPTION = "Front side"


def flac_picture():
    picture = mutagen.flac.Picture()
    picture.type, picture.mime, picture.desc, picture.data = 3, "image/png", COVER_DESCRIPTION, COVER
    picture.width, picture.height, picture.depth = 3, 2, 24
    return picture


def tag_xiph(tags, pictures_in_comment):
    for name, value in FIELDS.items():
        tags[name] = value
    for name, value in STALE.items():
        tags[name] = value
    if pictures_in_comment:
        tags["metadata_block_picture"] = base64.b64encode(flac_picture().write()).decode()


def tag_id3(tags):
    for name, frame in ID3_FRAMES.items():
        tags.add(frame(encoding=3, text=FIELDS[name]))
    tags.add(id3.COMM(encoding=3, lang="eng", desc="", text=FIELDS["comment"]))
    tags.add(id3.USLT(encoding=3, lang="eng", desc="", text=FIELDS["lyrics"]))
    tags.add(id3.APIC(encoding=3, mime="image/png", type=3, desc=COVER_DESCRIPTION, data=COVER))
    for name, value in STALE.items():
        tags.add(id3.TXXX(encoding=3, desc=name, text=value))
    tags.add(id3.COMM(encoding=3, lang="eng", desc="iTunNORM", text=" 00000A00 00000A00"))


def make_input(path, extension, seconds=0.6):
    container, subtype, rate = FORMATS[extension]
    time = numpy.arange(int(rate * seconds)) / rate
    tone = 0.25 * numpy.sin(2 * numpy.pi * 440 * time)
    soundfile.write(path, numpy.stack([tone, tone], axis=1), rate, subtype=subtype,
                    format=container)
    if extension == "flac":
        audio = mutagen.flac.FLAC(path)
        tag_xiph(audio.tags if audio.tags is not None else audio.add_tags() or audio.tags, False)
        audio.add_picture(flac_picture())
    elif extension in ("ogg", "opus"):
        audio = (mutagen.oggvorbis.OggVorbis if extension == "ogg" else mutagen.oggopus.OggOpus)(path)
        tag_xiph(audio.tags, True)
    else:
        audio = {"mp3": mutagen.File, "wav": mutagen.wave.WAVE, "aiff": mutagen.aiff.AIFF}[extension](path)
        if audio.tags is None:
            audio.add_tags()
        tag_id3(audio.tags)
    audio.save()


def read_tags(path):
    """The common fields, the pictures and the names of every tag key, as mutagen reads them."""
    audio = mutagen.File(path)
    fields, pictures, keys = {}, [], []
    tags = audio.tags
    if isinstance(tags, id3.ID3):
        for name, frame in ID3_FRAMES.items():
            if frame.__name__ in tags:
                fields[name] = str(tags[frame.__name__].text[0])
        for frame in tags.values():
            keys.append(frame.HashKey)
            if isinstance(frame, id3.COMM) and frame.desc == "":
                fields["comment"] = frame.text[0]
            elif isinstance(frame, id3.USLT):
                fields["lyrics"] = frame.text
            elif isinstance(frame, id3.APIC):
                pictures.append((frame.mime, int(frame.type), frame.desc, frame.data))
    elif tags is not None:
        for name, values in tags.as_dict().items():
            keys.append(name)
            if name in FIELDS:
                fields[name] = values[0]
            if name == "metadata_block_picture":
                for value in values:
                    picture = mutagen.flac.Picture(base64.b64decode(value))
                    pictures.append((picture.mime, picture.type, picture.desc, picture.data))
        for picture in getattr(audio, "pictures", []):
            pictures.append((picture.mime, picture.type, picture.desc, picture.data))
    return fields, pictures, keys


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
        crc &= 0xFFFFFFFF
    return crc


def reseal_ogg_pages(data):
    """The page checksums made right again after a change, so that only the tag is damaged."""
    at = 0
    while data.startswith(b"OggS", at):
        segments = data[at + 26]
        length = 27 + segments + sum(data[at + 27:at + 27 + segments])
        data[at + 22:at + 26] = b"\0\0\0\0"
        data[at + 22:at + 26] = struct.pack("<I", ogg_crc(data[at:at + length]))
        at += length


def bytes_changed(change):
    """A damage that copies the input with its bytes changed by `change`."""
    def make(source, path):
        with open(source, "rb") as file:
            data = bytearray(file.read())
        change(data)
        reseal_ogg_pages(data)
        with open(path, "wb") as file:
            file.write(data)
    return make


def set_at(data, marker, value):
    at = data.find(marker)
    assert at >= 0, marker
    data[at:at + len(value)] = value


def comment_changed(key, value, change):
    """A damage that sets an Ogg Vorbis comment, then changes the file's bytes."""
    def make(source, path):
        shutil.copy(source, path)
        audio = mutagen.oggvorbis.OggVorbis(path)
        audio.tags[key] = value
        audio.save()
        bytes_changed(change)(path, path)
    return make


def picture_too_large():
    picture = bytearray(flac_picture().write())
    picture[-len(COVER) - 4:-len(COVER)] = struct.pack(">I", 1 << 20)
    return base64.b64encode(bytes(picture)).decode()


def bogus_comment_count(data):
    vendor = data.find(b"reference libFLAC") - 4
    length = struct.unpack("<I", data[vendor:vendor + 4])[0]
    data[vendor + 4 + length:vendor + 8 + length] = struct.pack("<I", 1000)


UTF8_TITLE = FIELDS["title"].encode()
# Damaged tags: (name, input it starts from, damage(source path, damaged path)).
DAMAGE = [
    ("frame_past_end.mp3", "from_mp3.mp3",
     bytes_changed(lambda d: set_at(d, b"TIT2", b"TIT2\x7f\x7f\x7f\x7f"))),
    ("id3_not_utf8.mp3", "from_mp3.mp3",
     bytes_changed(lambda d: set_at(d, UTF8_TITLE, b"\xff\xfe"))),
    ("comment_not_utf8.flac", "from_flac.flac",
     bytes_changed(lambda d: set_at(d, UTF8_TITLE, b"\xff\xfe"))),
    ("comment_not_utf8.ogg", "from_ogg.ogg",
     comment_changed("title", "x" * 9, lambda d: set_at(d, b"x" * 9, b"\xff\xfe\xfd"))),
    ("picture_too_large.ogg", "from_ogg.ogg",
     comment_changed("metadata_block_picture", picture_too_large(), lambda d: None)),
    ("bogus_comment_count.flac", "from_flac.flac", bytes_changed(bogus_comment_count)),
]


def damaged_tags(program, folder):
    """Each damaged tag gives the processed sound, status 0 and one warning line."""
    failures = []
    for name, source, make in DAMAGE:
        path = os.path.join(folder, name)
        make(os.path.join(folder, source), path)
        result = run(program, [name, name + ".flac"], folder)
        warnings = [line for line in result.stderr.splitlines() if "damaged" in line]
        if result.returncode != 0 or len(warnings) != 1:
            failures.append(f"{name}: status {result.returncode}, warnings {warnings}: "
                            f"{result.stderr[-300:]}")
            continue
        written = soundfile.info(os.path.join(folder, name + ".flac"))
        if written.frames != soundfile.info(path).frames:
            failures.append(f"{name}: {written.frames} frames written")
    return failures


class Meter:
    """libebur128 through ctypes: the written files measured independently of the program."""
    MODE_I_AND_TRUE_PEAK = (1 << 2) | (1 << 5) | (1 << 4) | 1

    def __init__(self):
        import ctypes
        self.c = ctypes
        self.lib = ctypes.CDLL("libebur128.so.1")
        self.lib.ebur128_init.restype = ctypes.c_void_p
        self.lib.ebur128_init.argtypes = [ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.ebur128_add_frames_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        self.lib.ebur128_true_peak.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
        self.lib.ebur128_loudness_global_multiple.argtypes = [ctypes.c_void_p, ctypes.c_size_t,
                                                              ctypes.c_void_p]

    def state(self, path):
        samples, rate = soundfile.read(path, dtype="float32", always_2d=True)
        samples = numpy.ascontiguousarray(samples)
        state = self.lib.ebur128_init(samples.shape[1], rate, self.MODE_I_AND_TRUE_PEAK)
        self.lib.ebur128_add_frames_float(state, samples.ctypes.data, samples.shape[0])
        peak = 0.0
        for channel in range(samples.shape[1]):
            value = self.c.c_double()
            self.lib.ebur128_true_peak(state, channel, self.c.byref(value))
            peak = max(peak, value.value)
        return state, peak

    def loudness(self, states):
        array = (self.c.c_void_p * len(states))(*states)
        value = self.c.c_double()
        self.lib.ebur128_loudness_global_multiple(array, len(states), self.c.byref(value))
        return value.value


def tag_value(path, key):
    tags = mutagen.File(path).tags
    if isinstance(tags, id3.ID3):
        frame = tags.get("TXXX:" + key)
        return frame.text[0] if frame else None
    values = tags.get(key.lower()) if tags is not None else None
    return values[0] if values else None


def db(linear):
    return 20 * numpy.log10(linear)


def replaygain(program, folder):
    """--replaygain: a track's and an album's gains and peaks against libebur128's measurement of
    the written files, FLAC and Opus, single runs and an album."""
    failures = []
    rate = 44100
    time = numpy.arange(int(rate * 1.5)) / rate
    for name, level in (("loud.flac", 0.25), ("quiet.flac", 0.05)):
        tone = level * numpy.sin(2 * numpy.pi * 997 * time) * (1 + 0.5 * numpy.sin(2 * numpy.pi * 3 * time))
        soundfile.write(os.path.join(folder, name), numpy.stack([tone, 0.7 * tone], axis=1), rate,
                        subtype="PCM_24")
    meter = Meter()

    def near(case, what, value, expected):
        if value is None or abs(float(value.split()[0]) - expected) > 0.1:
            failures.append(f"{case}: {what} {value}, measured {expected:.2f}")

    runs = [(["--replaygain", "loud.flac", "single.flac"], ["single.flac"]),
            (["--replaygain", "loud.flac", "single.opus"], ["single.opus"])]
    for extension in ("flac", "opus"):
        runs.append((["--out-dir", "album_" + extension, "--output-format", extension, "--album",
                      "--loudness", "-16", "--replaygain", "loud.flac", "quiet.flac"],
                     [f"album_{extension}/{n}.{extension}" for n in ("loud", "quiet")]))
    for arguments, outputs in runs:
        result = run(program, arguments, folder)
        if result.returncode != 0:
            failures.append(f"{arguments}: status {result.returncode}: {result.stderr[-300:]}")
            continue
        measured = [meter.state(os.path.join(folder, output)) for output in outputs]
        album_lufs = meter.loudness([state for state, _ in measured])
        album_peak = max(peak for _, peak in measured)
        for output, (state, peak) in zip(outputs, measured):
            path = os.path.join(folder, output)
            lufs = meter.loudness([state])
            if output.endswith(".opus"):
                gain = tag_value(path, "R128_TRACK_GAIN")
                near(output, "R128_TRACK_GAIN / 256", gain and str(int(gain) / 256), -23 - lufs)
                if len(outputs) > 1:
                    gain = tag_value(path, "R128_ALBUM_GAIN")
                    near(output, "R128_ALBUM_GAIN / 256", gain and str(int(gain) / 256),
                         -23 - album_lufs)
                if any("REPLAYGAIN" in key.upper() for key in read_tags(path)[2]):
                    failures.append(f"{output}: REPLAYGAIN keys in an Opus file")
                continue
            near(output, "REPLAYGAIN_TRACK_GAIN", tag_value(path, "REPLAYGAIN_TRACK_GAIN"), -18 - lufs)
            track_peak = tag_value(path, "REPLAYGAIN_TRACK_PEAK")
            near(output, "REPLAYGAIN_TRACK_PEAK in dB", track_peak and str(db(float(track_peak))),
                 db(peak))
            if len(outputs) > 1:
                near(output, "REPLAYGAIN_ALBUM_GAIN", tag_value(path, "REPLAYGAIN_ALBUM_GAIN"),
                     -18 - album_lufs)
                album = tag_value(path, "REPLAYGAIN_ALBUM_PEAK")
                near(output, "REPLAYGAIN_ALBUM_PEAK in dB", album and str(db(float(album))),
                     db(album_peak))
    return failures


def run(program, arguments, folder):
    return subprocess.run([program] + arguments, cwd=folder, capture_output=True, text=True,
                          timeout=600)


def write_seeds(folder):
    """The decode fuzz target's tagged seeds: each input format, short, and each damaged tag."""
    os.makedirs(folder, exist_ok=True)
    for extension in FORMATS:
        make_input(os.path.join(folder, f"from_{extension}.{extension}"), extension, 0.05)
    for name, source, make in DAMAGE:
        make(os.path.join(folder, source), os.path.join(folder, "tagged_" + name))
    for extension in FORMATS:
        os.replace(os.path.join(folder, f"from_{extension}.{extension}"),
                   os.path.join(folder, f"tagged_{extension}.{extension}"))


def main():
    if sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2])
        return 0
    program = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        inputs = []
        for extension in FORMATS:
            name = f"from_{extension}.{extension}"
            make_input(os.path.join(folder, name), extension)
            inputs.append(name)
        for output in FORMATS:
            out_dir = f"out_{output}"
            result = run(program, ["--out-dir", out_dir, "--output-format", output] + inputs, folder)
            if result.returncode != 0:
                failures.append(f"to {output}: status {result.returncode}: {result.stderr}")
                continue
            for name in inputs:
                path = os.path.join(folder, out_dir, os.path.splitext(name)[0] + "." + output)
                case = f"{name} -> {output}"
                fields, pictures, keys = read_tags(path)
                if fields != FIELDS:
                    failures.append(f"{case}: fields {fields}")
                if pictures != [("image/png", 3, COVER_DESCRIPTION, COVER)]:
                    failures.append(f"{case}: pictures {[p[:3] + (len(p[3]),) for p in pictures]}")
                stale = [k for k in keys if any(s in k.upper() for s in ("REPLAYGAIN", "R128", "ITUNNORM"))]
                if stale:
                    failures.append(f"{case}: stale loudness tags {stale}")
        failures += damaged_tags(program, folder)
        failures += replaygain(program, folder)
    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
