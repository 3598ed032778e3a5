/* libzelmar: the zelmar2 audio processor as a library (two-band frequency-domain dynamics,
 * automatic equalizer, tilt and limiter; optional loudness target and true-peak ceiling).
 *
 * Usable from C89/C99 and C++. Everything goes through plain functions on opaque objects:
 *
 *   zelmar_settings   the processing settings (made from the program's command-line words or set
 *                     field by field), summarised as the program prints them;
 *   zelmar_stream     a processor of 16-bit stereo 44,100 Hz audio fed any number of frames at a
 *                     time;
 *   zelmar_float_stream   a real-time processor of float audio at any rate, with an equalizer
 *                     that learns while it listens (plug-ins, live chains, players).
 *
 * Whole-buffer and file functions need no object besides the settings.
 *
 * Thread-safety: the library has no global state. Different objects may be used from different
 * threads at the same time; one object must not be used by two threads at once, except that a
 * zelmar_settings is only read by the processing functions, so one settings object may serve any
 * number of threads processing at the same time as long as nobody changes it meanwhile.
 *
 * Ownership: every object made by a zelmar_*_new function belongs to the caller, who frees it
 * with the matching zelmar_*_free function (which accepts NULL). The library never keeps a
 * pointer to a caller's buffer after a call returns, and never frees one.
 *
 * Errors: every function that can fail returns a status code (ZELMAR_OK or a negative
 * ZELMAR_ERROR_*); zelmar_status_text() names it. No C++ exception ever leaves the library. The
 * codes ZELMAR_ERROR_INPUT .. ZELMAR_ERROR_NO_MEMORY are the program's own exit codes (a shell
 * sees them as 255, 254, 253 and 252).
 */
#ifndef ZELMAR_ZELMAR_H
#define ZELMAR_ZELMAR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the interface's functions as the shared library's exported symbols. */
#if defined(__GNUC__) && __GNUC__ >= 4
#define ZELMAR_API __attribute__((visibility("default")))
#else
#define ZELMAR_API
#endif

/* The version of this header. zelmar_version() gives the version of the library loaded. */
#define ZELMAR_VERSION_MAJOR 2
#define ZELMAR_VERSION_MINOR 0
#define ZELMAR_VERSION_PATCH 0
#define ZELMAR_VERSION "2.0.0"

/* Status codes. */
#define ZELMAR_OK 0
#define ZELMAR_ERROR_INPUT (-1)     /* input file not opened, not readable or not decodable */
#define ZELMAR_ERROR_OUTPUT (-2)    /* output file not opened, is the input, or unwritable format */
#define ZELMAR_ERROR_WRITE (-3)     /* a write failed (full disk), or encoding failed */
#define ZELMAR_ERROR_SETTINGS (-3)  /* settings words refused (the program's usage exit code) */
#define ZELMAR_ERROR_NO_MEMORY (-4) /* a processing buffer could not be allocated */
#define ZELMAR_ERROR_INTERNAL (-4)  /* an unexpected failure inside the library */
#define ZELMAR_ERROR_INVALID (-10)  /* a bad argument: a null pointer, a zero length or one too
                                       large to be real (a negative number made a size_t), a NaN
                                       or infinite value, a channel count other than 1 or 2, a
                                       sample rate outside 1000..768000 Hz, a value out of range */
#define ZELMAR_ERROR_UNKNOWN_NAME (-11) /* a settings field name that does not exist */
#define ZELMAR_ERROR_TOO_SMALL (-12)    /* the caller's buffer is too small (nothing written) */

/* The length of an equalizer curve in floats (zelmar_survey_int16, zelmar_stream_new). */
#define ZELMAR_CURVE_LENGTH 16384

/* The sample rate and channel count of the exact path (zelmar_process_int16). */
#define ZELMAR_EXACT_RATE 44100
#define ZELMAR_EXACT_CHANNELS 2

/* The sample rates taken, in Hz: by the float path and the stream, and of an input file. */
#define ZELMAR_LOWEST_RATE 1000
#define ZELMAR_HIGHEST_RATE 768000

/* The library's version as "MAJOR.MINOR.PATCH". The string is static; never free it. */
ZELMAR_API const char* zelmar_version(void);

/* A short English text for a status code, e.g. "invalid argument". Static; never free it. An
 * unknown code gives "unknown status". */
ZELMAR_API const char* zelmar_status_text(int status);

/* ---- Settings ------------------------------------------------------------------------------ */

typedef struct zelmar_settings zelmar_settings;

/* New settings holding the program's defaults (a command line with no numbers), no loudness
 * target and no true-peak ceiling. Returns NULL when memory is short. Free with
 * zelmar_settings_free. */
ZELMAR_API zelmar_settings* zelmar_settings_new(void);

/* Frees settings made by zelmar_settings_new. NULL is accepted and ignored. */
ZELMAR_API void zelmar_settings_free(zelmar_settings* settings);

/* Sets every processing setting from the words the program takes after its output name, in any
 * of its three ways: simple numbers ("35", "40", ...; a missing tail takes the defaults), the
 * preset ("ZedeRU", optionally a linearity and numbers after it) or "ADVANCED" and its thirteen
 * values. Numbers are read as the program reads them (text that is not a number counts as 0).
 *   settings  the settings to overwrite (from the defaults on); not NULL.
 *   words     `count` NUL-terminated strings; may be NULL when count is 0 (the defaults).
 *   count     the number of words, 0 or more.
 * The loudness target and ceiling are left as they were.
 * Returns ZELMAR_OK; ZELMAR_ERROR_SETTINGS for an incomplete ADVANCED list, a preset linearity
 * of 0 or a word written as an option ("--loudness"; the settings are then unchanged); ZELMAR_ERROR_INVALID for a NULL pointer (settings, words
 * or one of the words) or a negative count; ZELMAR_ERROR_NO_MEMORY. */
ZELMAR_API int zelmar_settings_from_words(zelmar_settings* settings, const char* const* words, int count);

/* Sets one field by name, in the processor's units (what the summary shows, as plain numbers):
 *   "split_frequency"   the crossover's setting on the 0..100 scale (35: 232 Hz)
 *   "split_slope"       crossover steepness, 0..1
 *   "threshold_high", "threshold_low"   thresholds as linear amplitude (1 is full scale)
 *   "attack_high", "attack_low", "release_high", "release_low"   times in ms
 *   "gain_high", "gain_low"   output gains as factors (1 is unity)
 *   "bass_width"        share of each channel's own low band, 0 (mono bass) .. 1
 *   "auto_eq"           equalizer strength: 0 off, 1..100 (an integer)
 *   "attack_curve"      1 logarithmic, 0 linear
 *   "weighted_curve"    1 on, 0 off
 *   "linearity"         the tilt's linearity (not 0; 100 is 1.8 dB per octave)
 *   "loudness"          integrated loudness target, -70..-5 LUFS (whole-buffer float and file
 *                       processing only; also brings a -1 dBTP ceiling unless one is set)
 *   "true_peak"         true-peak ceiling, -9..0 dBTP (float and file processing only)
 *   "threads"           how many threads one call may share its work among, 1..64, or 0 for the
 *                       cores the process may run on (at most 4); 1 unless set. The output is
 *                       the same whatever the count (the streaming interface always uses one).
 *   "every_frame"       0 or 1; 0 unless set. With 1, zelmar_process_int16 and file processing of
 *                       a 16-bit stereo 44,100 Hz WAV or raw input process every frame, as the
 *                       program's --every-frame does: the sound padded with silence, processed
 *                       and trimmed, instead of the exact path's ends (its first and last 512
 *                       bytes as they were, the incomplete last half block silent).
 *   "replaygain"        0 or 1; 0 unless set. With 1, file processing writes the output's
 *                       loudness tags as the program's --replaygain does (file processing only).
 * Returns ZELMAR_OK; ZELMAR_ERROR_INVALID for a NULL pointer, a NaN or infinite value, or a
 * value out of the range given above; ZELMAR_ERROR_UNKNOWN_NAME for any other name. */
ZELMAR_API int zelmar_settings_set(zelmar_settings* settings, const char* name, double value);

/* Reads one field by name (the names of zelmar_settings_set) into *value. An unset "loudness" or
 * "true_peak" reads as NaN. Returns ZELMAR_OK, ZELMAR_ERROR_INVALID for a NULL pointer or
 * ZELMAR_ERROR_UNKNOWN_NAME. */
ZELMAR_API int zelmar_settings_get(const zelmar_settings* settings, const char* name, double* value);

/* Writes the settings summary, the very lines the program prints before it processes ("split
 * frequency ......... : 232 Hz" ...), each ending in '\n', followed by an empty line, as a
 * NUL-terminated string into `text` of `capacity` bytes.
 *   length  receives the summary's length without the NUL (also when it does not fit); may be NULL.
 *   text    may be NULL when capacity is 0 (to ask for the length).
 * Returns ZELMAR_OK; ZELMAR_ERROR_TOO_SMALL when capacity < length + 1 (nothing written);
 * ZELMAR_ERROR_INVALID for NULL settings, or NULL text with a capacity; ZELMAR_ERROR_NO_MEMORY. */
ZELMAR_API int zelmar_settings_summary(const zelmar_settings* settings, char* text, size_t capacity,
                            size_t* length);

/* ---- Whole buffers ------------------------------------------------------------------------- */

/* Processes interleaved 16-bit stereo 44,100 Hz audio the way the program processes a 16-bit
 * stereo 44.1 kHz WAV or raw file (its exact path), bit for bit: output[i] is the program's output
 * sample i for an input file holding these samples, except that a file's first and last 512 bytes
 * are then copied from the input (a WAV header is carried over), which a buffer is not. As in the
 * program, frames after the last whole block of 8192 frames, which the processing does not reach,
 * come out as silence. The loudness settings are not applied here.
 *   settings  the settings; not NULL.
 *   input     frames x 2 samples, left and right interleaved; not NULL.
 *   frames    the number of frames, at least 1.
 *   output    room for frames x 2 samples; not NULL; may be the input itself.
 * Returns ZELMAR_OK, ZELMAR_ERROR_INVALID or ZELMAR_ERROR_NO_MEMORY. */
ZELMAR_API int zelmar_process_int16(const zelmar_settings* settings, const short* input, size_t frames,
                         short* output);

/* Processes interleaved float audio (1.0 is full scale) of 1 or 2 channels at any rate the way the
 * program processes a floating-point file (its float path): mono becomes two equal channels, the
 * rate is converted to 44,100 Hz in float; the sound, padded with silence, is processed in every
 * frame on float samples, never rounded to 16 bits, converted back (two channels averaged for
 * mono) and, with a loudness target or a ceiling set, brought to them. The output has the input's
 * frames, channels and rate; its samples are float (they may pass 1.0), the same on every code
 * level and thread count.
 *   input     frames x channels floats, finite; not NULL.
 *   frames    at least 1.   channels  1 or 2.   rate  1000..768000 Hz.
 *   output    room for frames x channels floats; not NULL; may be the input itself.
 * Returns ZELMAR_OK, ZELMAR_ERROR_INVALID (also for a NaN or infinite sample),
 * ZELMAR_ERROR_NO_MEMORY or ZELMAR_ERROR_WRITE (no memory for the intermediate sound). */
ZELMAR_API int zelmar_process_float(const zelmar_settings* settings, const float* input, size_t frames,
                         int channels, int rate, float* output);

/* Processes a file into another, as the program does with these settings (every format it reads
 * and writes, the output's format from its extension; loudness target and ceiling included),
 * and with a report when asked, without printing anything. The run is a call in the caller's
 * process, on the calling thread and the threads it shares its work with: a 16-bit WAV or raw
 * input written as WAV or raw starts no process at all; other audio formats are decoded and
 * encoded by the helper program zelmar2-codec (a sandboxed process of its own, whose lines are
 * collected, never written to the caller's streams), looked for beside the calling program, then
 * in the folder the environment variable ZELMAR_PROGRAM_DIR names, else beside the library or in
 * the installed program folder. The calling thread's priority is left as it is.
 *   input_path, output_path   file names; not NULL ("-" is not accepted).
 *   report_path   the processing report to write, as the program's --report: a name ending in
 *                 .html or .json (else ZELMAR_ERROR_SETTINGS), or NULL for none.
 *   message   receives the run's reason when it failed, NUL-terminated: the last line the run (or
 *             its helper) had to say, the line the program would have printed last; "" when it
 *             did not fail (may be NULL).
 *   message_capacity   the size of `message` in bytes.
 * Returns the program's exit code for the run: ZELMAR_OK, ZELMAR_ERROR_INPUT, ZELMAR_ERROR_OUTPUT,
 * ZELMAR_ERROR_WRITE or ZELMAR_ERROR_NO_MEMORY (a codec helper that could not be started, or
 * whose exit status could not be had because the caller ignores SIGCHLD, fails the run as a failed
 * read or write does), ZELMAR_ERROR_INTERNAL for an unexpected failure; ZELMAR_ERROR_INVALID for a bad argument. Safe to
 * call from several threads at once, with the same or different settings (thread counts
 * included); the caller's signal handlers, standard streams and open descriptors are not touched
 * (SIGPIPE is held back on the run's own threads while it writes to the helper). */
ZELMAR_API int zelmar_process_file(const zelmar_settings* settings, const char* input_path,
                        const char* output_path, const char* report_path, char* message,
                        size_t message_capacity);

/* ---- The survey and the loudness measurement on their own ------------------------------------ */

/* Measures the equalizer's reference curve of interleaved 16-bit stereo 44,100 Hz audio, as the
 * program's survey does before it processes with the equalizer on, for the settings' equalizer
 * strength (auto_eq, which must be 1 or more).
 *   curve  room for ZELMAR_CURVE_LENGTH floats; not NULL. Receives the curve for
 *          zelmar_stream_new.
 * Returns ZELMAR_OK, ZELMAR_ERROR_INVALID (also when the equalizer is off) or
 * ZELMAR_ERROR_NO_MEMORY. */
ZELMAR_API int zelmar_survey_int16(const zelmar_settings* settings, const short* input, size_t frames,
                        float* curve);

/* Loudness figures after EBU R 128 (libebur128), as the processing report shows them. A figure
 * is NaN where there is no measurement (silence, or a sound too short). */
typedef struct zelmar_loudness {
  double integrated_lufs;     /* gated integrated loudness, LUFS */
  double range_lu;            /* loudness range, LU */
  double true_peak_dbtp;      /* highest true peak of all channels, dBTP */
  double sample_peak_dbfs;    /* highest sample of all channels, dBFS */
  double max_short_term_lufs; /* highest short-term (3 s) loudness, taken every 0.1 s, LUFS */
} zelmar_loudness;

/* Measures interleaved float audio (1.0 is full scale) of 1 or 2 channels at `rate` Hz.
 *   input  frames x channels finite floats; not NULL.   frames  at least 1.
 *   channels  1 or 2.   rate  1000..768000 Hz.   result  not NULL; filled on ZELMAR_OK.
 * Returns ZELMAR_OK, ZELMAR_ERROR_INVALID or ZELMAR_ERROR_NO_MEMORY. */
ZELMAR_API int zelmar_measure_float(const float* input, size_t frames, int channels, int rate,
                         zelmar_loudness* result);

/* The same for interleaved 16-bit audio (the report measures files this way). */
ZELMAR_API int zelmar_measure_int16(const short* input, size_t frames, int channels, int rate,
                         zelmar_loudness* result);

/* ---- Streaming ----------------------------------------------------------------------------- */

typedef struct zelmar_stream zelmar_stream;

/* A processor for 16-bit stereo 44,100 Hz audio given piece by piece. Its output is the
 * whole-buffer result (zelmar_process_int16 of everything fed, with the equalizer curve given
 * here instead of surveyed, starting from silence) delayed by zelmar_stream_latency() frames.
 *   settings  copied; not NULL. The loudness settings are not applied.
 *   curve     with the equalizer on (auto_eq >= 1): ZELMAR_CURVE_LENGTH floats from
 *             zelmar_survey_int16, copied; must be NULL with the equalizer off.
 *   status    receives ZELMAR_OK or the reason for NULL (ZELMAR_ERROR_INVALID: NULL settings, a
 *             missing or unwanted curve, a NaN or infinite curve value; ZELMAR_ERROR_NO_MEMORY);
 *             may be NULL.
 * Returns the processor, or NULL. Free with zelmar_stream_free. */
ZELMAR_API zelmar_stream* zelmar_stream_new(const zelmar_settings* settings, const float* curve, int* status);

/* Frees a processor. NULL is accepted and ignored. */
ZELMAR_API void zelmar_stream_free(zelmar_stream* stream);

/* The processor's delay in frames: output frame i is frame i - latency of the whole-buffer
 * result (the first `latency` output frames are silence). The same for every processor. */
ZELMAR_API size_t zelmar_stream_latency(const zelmar_stream* stream);

/* Feeds `frames` interleaved stereo frames and writes as many output frames.
 *   input   frames x 2 samples; not NULL unless frames is 0.
 *   output  room for frames x 2 samples; not NULL unless frames is 0; may be the input itself.
 * Returns ZELMAR_OK, ZELMAR_ERROR_INVALID (NULL stream or buffers, or after zelmar_stream_finish)
 * or ZELMAR_ERROR_NO_MEMORY (nothing is then written, and the stream must be freed). */
ZELMAR_API int zelmar_stream_process(zelmar_stream* stream, const short* input, short* output, size_t frames);

/* Ends the input and writes the last `latency` frames of output (the whole-buffer result's end).
 *   output  room for zelmar_stream_latency() frames x 2 samples; not NULL.
 * Returns ZELMAR_OK, ZELMAR_ERROR_INVALID (NULL pointers, or finished already) or
 * ZELMAR_ERROR_NO_MEMORY. */
ZELMAR_API int zelmar_stream_finish(zelmar_stream* stream, short* output);

/* ---- Real-time float streaming ------------------------------------------------------------- */

typedef struct zelmar_float_stream zelmar_float_stream;

/* The length of a survey's sums in floats (zelmar_float_stream_stop_learning). */
#define ZELMAR_SURVEY_LENGTH 16384

/* A processor for float audio (1.0 is full scale) of 1 or 2 channels at any rate, given piece by
 * piece in planar buffers. Its output is the float path's (zelmar_process_float of everything
 * fed, starting from silence) delayed by zelmar_float_stream_latency() frames: at 44,100 Hz
 * without rate conversion, at any other rate through a streaming converter (libsoxr at the float
 * path's quality) on each side; mono is processed as two equal channels and averaged back. The
 * loudness target and the true-peak ceiling of the settings do not apply to a stream.
 *
 * The equalizer is flat until a curve is learned (zelmar_float_stream_learn) or set
 * (zelmar_float_stream_set_curve); from then on it works at the settings' strength (auto_eq;
 * with auto_eq 0 the curve is kept but not applied).
 *
 * Real-time rules: everything the processor needs is allocated by zelmar_float_stream_new.
 * zelmar_float_stream_process, _set_settings, _learn, _stop_learning, _curve, _set_curve, _reset
 * and _latency never allocate, lock, print or touch a file, and may be called on an audio
 * thread. Their cost: a call to _process that completes a half block of 8192 frames at 44,100 Hz
 * processes a window (about half a millisecond on a current x86-64 core, docs/speed.md); new
 * settings or a new curve are prepared (about a third of a millisecond) in a call that completes
 * none, or with the window when every call completes one; other calls only copy and convert;
 * _reset processes a window of silence. zelmar_float_stream_learn(stream, 0) makes the curve on
 * the calling thread, with code that needs no memory of its own, which takes some 50 to 130 ms:
 * a host with a deadline calls zelmar_float_stream_stop_learning on the audio thread instead,
 * makes the curve on another thread with zelmar_curve_from_survey (a few milliseconds), and
 * hands it back with zelmar_float_stream_set_curve.
 * Not-a-number and infinite input samples are taken as silence: the output stays finite and the
 * processor's state is never poisoned.
 *
 *   settings    copied; not NULL.
 *   rate        the sample rate in Hz, 1000..768000.
 *   channels    1 or 2.
 *   max_frames  the most frames one zelmar_float_stream_process call will be given, 1 or more.
 *   status      receives ZELMAR_OK or the reason for NULL (ZELMAR_ERROR_INVALID: NULL settings,
 *               a bad rate, channel count or max_frames; ZELMAR_ERROR_NO_MEMORY); may be NULL.
 * Returns the processor, or NULL. Free with zelmar_float_stream_free. */
ZELMAR_API zelmar_float_stream* zelmar_float_stream_new(const zelmar_settings* settings, int rate,
                                                        int channels, size_t max_frames,
                                                        int* status);

/* Frees a processor. NULL is accepted and ignored. Not real-time (it frees memory). */
ZELMAR_API void zelmar_float_stream_free(zelmar_float_stream* stream);

/* The processor's delay in frames of its own rate: output frame i is frame i - latency of the
 * float path's result (the first `latency` output frames are silence). A constant for the
 * processor's life, the same whatever max_frames; 16383 at 44,100 Hz. 0 for NULL. */
ZELMAR_API size_t zelmar_float_stream_latency(const zelmar_float_stream* stream);

/* Feeds `frames` frames and writes as many output frames.
 *   input   `channels` pointers to `frames` floats each (planar); not NULL unless frames is 0.
 *   output  `channels` pointers to room for `frames` floats each; not NULL unless frames is 0;
 *           each may be the input's own buffer of the same channel.
 *   frames  0 to max_frames.
 * Returns ZELMAR_OK, or ZELMAR_ERROR_INVALID (NULL stream or buffers, frames above max_frames;
 * nothing is then written). */
ZELMAR_API int zelmar_float_stream_process(zelmar_float_stream* stream, const float* const* input,
                                           float* const* output, size_t frames);

/* Takes new settings (copied; not NULL) from the next window boundary on (a window begins every
 * 8192 frames at 44,100 Hz). Their loudness target and ceiling do not apply. Returns ZELMAR_OK
 * or ZELMAR_ERROR_INVALID. */
ZELMAR_API int zelmar_float_stream_set_settings(zelmar_float_stream* stream,
                                                const zelmar_settings* settings);

/* on = 1 starts a survey of what passes from now on, as the program surveys a whole file before
 * it processes (a survey already running starts again). on = 0 ends it and makes the curve from
 * it for the strength of the settings then in use (auto_eq, 1 taken for 0), used from the next
 * window; this takes tens of milliseconds (see the real-time rules above). When the survey saw no
 * whole window (it ran for less than two half blocks, 16384 frames at 44,100 Hz), the curve stays
 * as it was. The survey goes on across zelmar_float_stream_reset. Returns ZELMAR_OK, or
 * ZELMAR_ERROR_INVALID (NULL stream, `on` other than 0 or 1, or 0 while no survey runs). */
ZELMAR_API int zelmar_float_stream_learn(zelmar_float_stream* stream, int on);

/* Ends a survey like zelmar_float_stream_learn(stream, 0) but makes no curve, in a few
 * microseconds: copies the survey's sums into `survey` (ZELMAR_SURVEY_LENGTH floats; not NULL)
 * and the number of windows it measured into *windows (not NULL), for zelmar_curve_from_survey.
 * Returns ZELMAR_OK, or ZELMAR_ERROR_INVALID (NULL pointers, or no survey runs). */
ZELMAR_API int zelmar_float_stream_stop_learning(zelmar_float_stream* stream, float* survey,
                                                 int* windows);

/* Makes the curve zelmar_float_stream_learn(stream, 0) would make from a survey's sums and window
 * count (from zelmar_float_stream_stop_learning), for the settings' equalizer strength (auto_eq,
 * 1 taken for 0), into `curve` (ZELMAR_CURVE_LENGTH floats). Not real-time: it allocates and
 * takes several milliseconds, so call it off the audio thread. Safe on any thread.
 * Returns ZELMAR_OK, ZELMAR_ERROR_INVALID (NULL pointers, windows below 1, a NaN or infinite sum)
 * or ZELMAR_ERROR_NO_MEMORY. */
ZELMAR_API int zelmar_curve_from_survey(const zelmar_settings* settings, const float* survey,
                                        int windows, float* curve);

/* Copies the equalizer curve in use (learned or set) into `curve` (ZELMAR_CURVE_LENGTH floats;
 * not NULL), for a saved session. Returns ZELMAR_OK, or ZELMAR_ERROR_INVALID (NULL pointers, or
 * the equalizer is flat: no curve was learned or set). */
ZELMAR_API int zelmar_float_stream_curve(const zelmar_float_stream* stream, float* curve);

/* Sets the equalizer curve (ZELMAR_CURVE_LENGTH floats from zelmar_float_stream_curve,
 * zelmar_curve_from_survey or zelmar_survey_int16; copied), used from the next window.
 * Returns ZELMAR_OK, or ZELMAR_ERROR_INVALID (NULL pointers, a NaN or infinite value). */
ZELMAR_API int zelmar_float_stream_set_curve(zelmar_float_stream* stream, const float* curve);

/* Clears the sound's history, as a new processor with the settings and the curve in use: the
 * next output is again `latency` frames of silence followed by the processing of what comes.
 * NULL is accepted and ignored. */
ZELMAR_API void zelmar_float_stream_reset(zelmar_float_stream* stream);

#ifdef __cplusplus
}
#endif

#endif /* ZELMAR_ZELMAR_H */
