/* A small LV2 host on lilv that checks the zelmar2 plug-ins against the library's float path:
 * the latency it reports, its sound fed in pieces of random sizes, no heap call inside run()
 * while ports change and learning toggles, the learned curve through a saved and restored state,
 * bypass, a burst of not-a-number input and the true-peak ceiling.
 * Usage: lv2_host_test <bundle folder> (prints one line per check; exit status 1 on failure)
 *        lv2_host_test <bundle folder> --latency RATE (prints the stereo plug-in's latency) */
#define _GNU_SOURCE
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zelmar/zelmar.h>

/* ---- Heap calls counted while run() runs (not in sanitized builds, whose allocator is theirs) */
static int counting;
static long heap_calls;
#ifndef ZELMAR_SANITIZER_BUILD
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
void* malloc(size_t n) { heap_calls += counting; return __libc_malloc(n); }
void* calloc(size_t n, size_t m) { heap_calls += counting; return __libc_calloc(n, m); }
void* realloc(void* p, size_t n) { heap_calls += counting; return __libc_realloc(p, n); }
void free(void* p) { heap_calls += counting && p != NULL; __libc_free(p); }
#endif

static int failures;
static void check(int ok, const char* what, double figure) {
  printf("%s %s (%.3g)\n", ok ? "ok  " : "FAIL", what, figure);
  failures += !ok;
}

/* ---- URIDs */
static char* uris[64];
static LV2_URID map_uri(LV2_URID_Map_Handle h, const char* uri) {
  (void)h;
  for (LV2_URID i = 0; i < 64; ++i) {
    if (uris[i] == NULL) uris[i] = strdup(uri);
    if (strcmp(uris[i], uri) == 0) return i + 1;
  }
  return 0;
}
static const char* unmap_uri(LV2_URID_Unmap_Handle h, LV2_URID id) {
  (void)h;
  return id >= 1 && id <= 64 ? uris[id - 1] : NULL;
}
static LV2_URID_Map map = {NULL, map_uri};
static LV2_URID_Unmap unmap = {NULL, unmap_uri};

/* ---- A host for one instance; with a worker that works at once and answers after run() */
enum { kControls = 21, kMaxPiece = 3000 };
typedef struct {
  const LilvPlugin* plugin;
  LilvInstance* instance;
  int channels;
  float controls[kControls];
  float in[2][kMaxPiece], out[2][kMaxPiece];
  const LV2_Worker_Interface* worker;
  char response[64];
  uint32_t response_size;
  float most_reduction; /* the reduction port's highest reading */
} Host;

static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
  Host* host = h;
  memcpy(host->response, data, size);
  host->response_size = size;
  return LV2_WORKER_SUCCESS;
}
static LV2_Worker_Status schedule_work(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
  Host* host = h;
  int was = counting;
  counting = 0; /* the worker's thread may allocate */
  LV2_Worker_Status status = host->worker->work(lilv_instance_get_handle(host->instance), respond, host, size, data);
  counting = was;
  return status;
}

static Host* host_new(const LilvPlugin* plugin, double rate, int with_worker) {
  Host* h = calloc(1, sizeof *h);
  static LV2_Worker_Schedule schedule;
  schedule.handle = h;
  schedule.schedule_work = schedule_work;
  LV2_Feature map_feature = {LV2_URID__map, &map}, work_feature = {LV2_WORKER__schedule, &schedule};
  const LV2_Feature* features[] = {&map_feature, with_worker ? &work_feature : NULL, NULL};
  h->plugin = plugin;
  h->instance = lilv_plugin_instantiate(plugin, rate, features);
  if (h->instance == NULL) return NULL;
  h->channels = lilv_plugin_get_num_ports(plugin) == kControls + 4 ? 2 : 1;
  if (with_worker) h->worker = lilv_instance_get_extension_data(h->instance, LV2_WORKER__interface);
  float defaults[kControls + 4];
  lilv_plugin_get_port_ranges_float(plugin, NULL, NULL, defaults);
  for (int i = 0; i < kControls; ++i) {
    h->controls[i] = isnan(defaults[i]) ? 0.0f : defaults[i];
    lilv_instance_connect_port(h->instance, i, &h->controls[i]);
  }
  for (int c = 0; c < h->channels; ++c) {
    lilv_instance_connect_port(h->instance, kControls + c, h->in[c]);
    lilv_instance_connect_port(h->instance, kControls + h->channels + c, h->out[c]);
  }
  lilv_instance_activate(h->instance);
  return h;
}

static void host_free(Host* h) {
  lilv_instance_deactivate(h->instance);
  lilv_instance_free(h->instance);
  free(h);
}

static void host_run(Host* h, uint32_t frames) {
  counting = 1;
  lilv_instance_run(h->instance, frames);
  counting = 0;
  if (h->controls[20] > h->most_reduction) h->most_reduction = h->controls[20];
  if (h->response_size > 0) {
    uint32_t size = h->response_size;
    h->response_size = 0;
    counting = 1;
    h->worker->work_response(lilv_instance_get_handle(h->instance), size, h->response);
    counting = 0;
  }
}

static size_t latency_of(Host* h) {
  host_run(h, 0);
  return (size_t)h->controls[19];
}

static unsigned random_state = 12345;
static unsigned next_random(void) {
  random_state = random_state * 1103515245u + 12345u;
  return (random_state >> 8) & 0xFFFFFF;
}

/* Feeds `frames` interleaved frames and `tail` frames of silence after them, in pieces of 1 to
 * kMaxPiece frames; `out` receives frames + tail interleaved frames. `wiggle` changes settings
 * ports and toggles learning between the pieces. */
static void run_sound(Host* h, const float* in, size_t frames, size_t tail, float* out, int wiggle) {
  size_t total = frames + tail;
  for (size_t done = 0; done < total;) {
    size_t piece = 1 + next_random() % kMaxPiece;
    if (piece > total - done) piece = total - done;
    for (size_t i = 0; i < piece; ++i) {
      for (int c = 0; c < h->channels; ++c) {
        h->in[c][i] = done + i < frames ? in[(done + i) * h->channels + c] : 0.0f;
      }
    }
    if (wiggle) {
      h->controls[2] = (float)(next_random() % 100);
      h->controls[4] = 0.001f * (float)(1 + next_random() % 900);
      h->controls[13] = (float)(next_random() % 101);
      h->controls[1] = (float)(next_random() % 2);
      h->controls[17] = (float)(next_random() % 2);
    }
    host_run(h, (uint32_t)piece);
    for (size_t i = 0; i < piece; ++i) {
      for (int c = 0; c < h->channels; ++c) out[(done + i) * h->channels + c] = h->out[c][i];
    }
    done += piece;
  }
}

/* Root-mean-square of the difference between out (from frame `shift` on) and reference, dBFS. */
static double difference_db(const float* out, size_t shift, const float* reference, size_t frames, int channels) {
  double sum = 0.0;
  for (size_t i = 0; i < frames * channels; ++i) {
    double d = (double)out[shift * channels + i] - reference[i];
    sum += d * d;
  }
  return 10.0 * log10(sum / (double)(frames * channels) + 1e-300);
}

/* A few seconds of something like music: tones coming and going over noise, faded in and out
 * over 50 ms. */
static float* make_sound(size_t frames, int channels, double rate) {
  float* sound = malloc(frames * channels * sizeof(float));
  for (size_t i = 0; i < frames; ++i) {
    double t = (double)i / rate, fade = fmin(1.0, fmin(t, (double)(frames - i) / rate) / 0.05);
    for (int c = 0; c < channels; ++c) {
      double noise = ((double)next_random() / 0xFFFFFF - 0.5) * 0.05;
      double tones = 0.2 * sin(2 * M_PI * 110 * t + c) * (0.6 + 0.4 * sin(2 * M_PI * 0.7 * t)) +
                     0.1 * sin(2 * M_PI * 2500 * t) * (sin(2 * M_PI * 3 * t) > 0.5);
      sound[i * channels + c] = (float)((tones + noise) * fade);
    }
  }
  return sound;
}

static float* library_output(const float* in, size_t frames, int channels, int rate, int auto_eq) {
  zelmar_settings* settings = zelmar_settings_new();
  zelmar_settings_set(settings, "auto_eq", auto_eq);
  float* out = malloc(frames * channels * sizeof(float));
  if (zelmar_process_float(settings, in, frames, channels, rate, out) != ZELMAR_OK) abort();
  zelmar_settings_free(settings);
  return out;
}

static const void* port_value(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
  Host* h = user;
  *size = sizeof(float);
  *type = map_uri(NULL, LV2_ATOM__Float);
  for (uint32_t i = 0; i < 19; ++i) {
    const LilvNode* name = lilv_port_get_symbol(h->plugin, lilv_plugin_get_port_by_index(h->plugin, i));
    if (strcmp(lilv_node_as_string(name), symbol) == 0) return &h->controls[i];
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  setvbuf(stdout, NULL, _IOLBF, 0);
  LilvWorld* world = lilv_world_new();
  /* lilv takes a bundle's address with its trailing slash. */
  char folder[4096];
  snprintf(folder, sizeof folder, "%s%s", argv[1], argv[1][strlen(argv[1]) - 1] == '/' ? "" : "/");
  LilvNode* bundle = lilv_new_file_uri(world, NULL, folder);
  lilv_world_load_bundle(world, bundle);
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
  LilvNode* stereo_uri = lilv_new_uri(world, "urn:zelmar2:stereo");
  LilvNode* mono_uri = lilv_new_uri(world, "urn:zelmar2:mono");
  const LilvPlugin* stereo = lilv_plugins_get_by_uri(plugins, stereo_uri);
  const LilvPlugin* mono = lilv_plugins_get_by_uri(plugins, mono_uri);
  if (stereo == NULL || mono == NULL) {
    fprintf(stderr, "the bundle %s holds no zelmar2 plug-ins\n", argv[1]);
    return 1;
  }

  if (argc == 4) {
    Host* h = host_new(stereo, atoi(argv[3]), 0);
    printf("%zu\n", latency_of(h));
    host_free(h);
    return 0;
  }

  /* The ports' defaults are the library's. */
  {
    float defaults[kControls + 4];
    lilv_plugin_get_port_ranges_float(stereo, NULL, NULL, defaults);
    zelmar_settings* settings = zelmar_settings_new();
    int same = 1;
    for (uint32_t i = 2; i < 17; ++i) {
      const LilvPort* port = lilv_plugin_get_port_by_index(stereo, i);
      double value = 0.0;
      zelmar_settings_get(settings, lilv_node_as_string(lilv_port_get_symbol(stereo, port)), &value);
      same = same && (float)value == defaults[i];
    }
    check(same, "the settings ports' defaults are the library's", 0);
    zelmar_settings_free(settings);
  }

  /* The sound after the latency equals the float path, at three rates and in mono. */
  const int rates[] = {44100, 48000, 96000};
  for (int r = 0; r < 4; ++r) {
    int rate = r < 3 ? rates[r] : 44100;
    const LilvPlugin* plugin = r < 3 ? stereo : mono;
    Host* h = host_new(plugin, rate, 0);
    size_t latency = latency_of(h), frames = (size_t)(2.5 * rate);
    float* in = make_sound(frames, h->channels, rate);
    float* out = malloc((frames + latency) * h->channels * sizeof(float));
    run_sound(h, in, frames, latency, out, 0);
    float* reference = library_output(in, frames, h->channels, rate, 0);
    double db = difference_db(out, latency, reference, frames, h->channels);
    char what[128];
    snprintf(what, sizeof what, "%s at %d Hz equals the float path after its latency of %zu frames, dBFS",
             h->channels == 2 ? "stereo" : "mono", rate, latency);
    check(db < -100.0, what, db);
    free(in), free(out), free(reference);
    host_free(h);
  }

  /* No heap call inside run() while every kind of port changes and learning toggles, without
   * and with rate conversion. */
  for (int r = 0; r < 2; ++r) {
    Host* h = host_new(stereo, rates[r], 0);
    size_t frames = 4 * (size_t)rates[r];
    float* in = make_sound(frames, 2, rates[r]);
    float* out = malloc(frames * 2 * sizeof(float));
    heap_calls = 0;
    run_sound(h, in, frames, 0, out, 1);
#ifndef ZELMAR_SANITIZER_BUILD
    char what[128];
    snprintf(what, sizeof what, "no heap call inside run() at %d Hz while ports change and learning toggles", rates[r]);
    check(heap_calls == 0, what, heap_calls);
#endif
    int finite = 1;
    for (size_t i = 0; i < frames * 2; ++i) finite = finite && isfinite(out[i]);
    check(finite, "every output sample finite", 0);
    free(in), free(out);
    host_free(h);
  }

  /* A learned curve: the second pass equals the float path with the equalizer on; the curve made
   * by the worker is the same; a state saved and restored in a fresh instance sounds the same. */
  {
    const int rate = 48000, auto_eq = 25;
    size_t frames = 3 * rate;
    float* in = make_sound(frames, 2, rate);
    float* outs[3];
    Host* hosts[3];
    char* saved = NULL;
    for (int k = 0; k < 3; ++k) {
      Host* h = hosts[k] = host_new(stereo, rate, k == 1);
      size_t latency = latency_of(h);
      outs[k] = malloc((frames + latency) * 2 * sizeof(float));
      h->controls[13] = auto_eq;
      if (k < 2) {
        /* Learning hears the sound alone, not the silence that brings its end out. */
        h->controls[1] = 1;
        run_sound(h, in, frames, 0, outs[k], 0);
        h->controls[1] = 0;
        host_run(h, 0);
        lilv_instance_deactivate(h->instance);
        lilv_instance_activate(h->instance);
      } else {
        LilvState* state = lilv_state_new_from_string(world, &map, saved);
        lilv_state_restore(state, h->instance, NULL, NULL, 0, NULL);
        lilv_state_free(state);
      }
      run_sound(h, in, frames, latency, outs[k], 0);
      if (k == 0) {
        LilvState* state = lilv_state_new_from_instance(stereo, h->instance, &map, NULL, NULL, NULL,
                                                        NULL, port_value, h, 0, NULL);
        saved = lilv_state_to_string(world, &map, &unmap, state, "urn:zelmar2:test-state", NULL);
        lilv_state_free(state);
      }
      if (k == 0) {
        float* reference = library_output(in, frames, 2, rate, auto_eq);
        double db = difference_db(outs[0], latency, reference, frames, 2);
        check(db < -90.0, "after a learning pass, the float path with the equalizer on, dBFS", db);
        free(reference);
      } else {
        int same = memcmp(outs[k], outs[0], (frames + latency) * 2 * sizeof(float)) == 0;
        check(same, k == 1 ? "the curve made in the worker sounds the same, bit for bit"
                           : "a saved and restored state sounds the same, bit for bit", 0);
      }
    }
    check(saved != NULL && strstr(saved, "urn:zelmar2:curve") != NULL, "the state holds the curve", 0);
    for (int k = 0; k < 3; ++k) free(outs[k]), host_free(hosts[k]);
    free(in);
    free(saved);
  }

  /* Bypass: the input delayed by the same latency, bit for bit; a NaN burst; the ceiling. */
  {
    const int rate = 44100;
    size_t frames = 2 * rate;
    float* in = make_sound(frames, 2, rate);
    Host* h = host_new(stereo, rate, 0);
    size_t latency = latency_of(h);
    float* out = malloc((frames + latency) * 2 * sizeof(float));
    h->controls[0] = 0;
    run_sound(h, in, frames, latency, out, 0);
    check(latency_of(h) == latency && memcmp(out + latency * 2, in, frames * 2 * sizeof(float)) == 0,
          "bypassed: the input delayed by the latency, bit for bit", latency);
    host_free(h);

    h = host_new(stereo, rate, 0);
    for (size_t i = (size_t)rate / 2; i < (size_t)rate / 2 + 300; ++i) in[i * 2 + (i % 2)] = i % 3 ? NAN : INFINITY;
    run_sound(h, in, frames, latency, out, 0);
    int finite = 1;
    double tail = 0.0;
    for (size_t i = 0; i < (frames + latency) * 2; ++i) finite = finite && isfinite(out[i]);
    for (size_t i = (frames + latency - rate / 4) * 2; i < (frames + latency) * 2; ++i) tail += fabs(out[i]);
    check(finite && tail > 1.0, "a burst of NaN and infinity: output finite, and sounding after", tail);
    host_free(h);

    /* A clean sound: the burst above, cleaned to zeros between samples, is sound at half the
     * rate, whose peaks between the frames no lookahead of a few frames can know. */
    free(in);
    in = make_sound(frames, 2, rate);
    h = host_new(stereo, rate, 0);
    h->controls[10] = h->controls[11] = 10; /* gains of 10, well past the ceiling */
    h->controls[17] = 1;
    h->controls[18] = -1;
    run_sound(h, in, frames, latency, out, 0);
    float reduction = h->most_reduction;
    zelmar_loudness measured;
    zelmar_measure_float(out, frames + latency, 2, rate, &measured);
    check(latency_of(h) == latency && measured.true_peak_dbtp <= -0.9,
          "the ceiling at -1 dBTP holds the true peak, dBTP", measured.true_peak_dbtp);
    check(reduction > 0.0f, "the reduction port shows the limiting, dB", reduction);
    host_free(h);
    free(in), free(out);
  }

  lilv_node_free(stereo_uri);
  lilv_node_free(mono_uri);
  lilv_node_free(bundle);
  lilv_world_free(world);
  for (int i = 0; i < 64; ++i) free(uris[i]);
  return failures ? 1 : 0;
}
