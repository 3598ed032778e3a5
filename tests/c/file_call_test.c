/* zelmar_process_file as a plain call: two threads at once (one and two processing threads) on a
 * 16-bit WAV give the program's bytes without starting any process (each calling thread runs
 * under a seccomp filter that refuses every new process and program, and lets threads be made),
 * nothing reaches the caller's standard output or error, and a damaged FLAC fails with a reason
 * that names the problem.
 *
 *   file_call_test PROGRAM WAV_INPUT
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "c_check.h"
#include "zelmar/zelmar.h"

#if defined(__x86_64__)
#define CALL_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define CALL_ARCH AUDIT_ARCH_AARCH64
#endif

/* From here on the calling thread, and the threads it makes, may make threads but no process and
 * run no program: clone without CLONE_THREAD, fork, vfork and exec fail with EPERM; clone3, whose
 * flags a filter cannot read, with ENOSYS, so that the C library makes its threads with clone. */
static int forbid_processes(void) {
#ifdef CALL_ARCH
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, CALL_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 5, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 4, 0),
#ifdef __NR_fork
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 2, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 2, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      /* clone: its flags are the first argument's low word. */
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
  };
  struct sock_fprog program = {(unsigned short)(sizeof code / sizeof code[0]), code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 0;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
  return 0;
#endif
}

struct call {
  const char* input;
  char output[4200];
  int threads;
  int filtered;      /* the filter was in place for the call */
  int fork_refused;  /* a fork tried under it failed */
  int status;
  char message[512];
};

static void* run_call(void* argument) {
  struct call* call = argument;
  const char* words[] = {"ZedeRU"};
  zelmar_settings* settings = zelmar_settings_new();
  pid_t child;
  call->filtered = forbid_processes();
  child = fork();
  if (child == 0) _exit(0);
  call->fork_refused = child < 0 && errno == EPERM;
  call->status = -100;
  if (settings == NULL || zelmar_settings_from_words(settings, words, 1) != ZELMAR_OK ||
      zelmar_settings_set(settings, "threads", call->threads) != ZELMAR_OK) {
    zelmar_settings_free(settings);
    return NULL;
  }
  call->status = zelmar_process_file(settings, call->input, call->output, NULL, call->message,
                                     sizeof call->message);
  zelmar_settings_free(settings);
  return NULL;
}

/* Descriptor `fd` into the file `path` (its old self kept in `*saved`). */
static int redirect(int fd, const char* path, int* saved) {
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  *saved = dup(fd);
  if (file < 0 || *saved < 0 || dup2(file, fd) < 0) return 0;
  close(file);
  return 1;
}

static off_t file_size(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? info.st_size : -1;
}

int main(int argc, char** argv) {
  char scratch[4096], command[16384], path[4200], out_path[4200], err_path[4200];
  char *expected, *got;
  size_t expected_size = 0, got_size = 0;
  struct call calls[2];
  pthread_t threads[2];
  int saved_out = -1, saved_err = -1, i;
  const char* tmp = getenv("TMPDIR");
  if (argc != 3) {
    fprintf(stderr, "usage: file_call_test PROGRAM WAV_INPUT\n");
    return 2;
  }
  snprintf(scratch, sizeof scratch, "%s/zelmar-file-call-XXXXXX", tmp != NULL && *tmp ? tmp : "/tmp");
  if (mkdtemp(scratch) == NULL) {
    fprintf(stderr, "no scratch folder\n");
    return 1;
  }
  /* The program's bytes for the input. */
  snprintf(command, sizeof command, "cd '%s' && '%s' '%s' program.wav ZedeRU >/dev/null 2>&1",
           scratch, argv[1], argv[2]);
  CHECK(system(command) == 0, "the program failed on %s", argv[2]);
  snprintf(path, sizeof path, "%s/program.wav", scratch);
  expected = read_whole(path, &expected_size);
  CHECK(expected != NULL && expected_size > 1000, "no program output");
  /* A FLAC in name and first bytes whose stream is damaged. */
  snprintf(path, sizeof path, "%s/damaged.flac", scratch);
  {
    FILE* damaged = fopen(path, "wb");
    static const char bytes[] = "fLaC\0\0\0\x22 this is no stream information at all........";
    CHECK(damaged != NULL && fwrite(bytes, 1, sizeof bytes, damaged) == sizeof bytes, "no FLAC");
    if (damaged != NULL) fclose(damaged);
  }

  fflush(stdout);
  fflush(stderr);
  snprintf(out_path, sizeof out_path, "%s/stdout.txt", scratch);
  snprintf(err_path, sizeof err_path, "%s/stderr.txt", scratch);
  if (!redirect(STDOUT_FILENO, out_path, &saved_out) ||
      !redirect(STDERR_FILENO, err_path, &saved_err)) {
    fprintf(stderr, "cannot redirect the standard streams\n");
    return 1;
  }
  /* From here on failed checks go to the saved standard error. */
  check_report = fdopen(saved_err, "w");
  if (check_report != NULL) setvbuf(check_report, NULL, _IONBF, 0);

  for (i = 0; i < 2; ++i) {
    memset(&calls[i], 0, sizeof calls[i]);
    calls[i].input = argv[2];
    calls[i].threads = i + 1;
    snprintf(calls[i].output, sizeof calls[i].output, "%s/library-%d.wav", scratch, i + 1);
    CHECK(pthread_create(&threads[i], NULL, run_call, &calls[i]) == 0, "no thread");
  }
  for (i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
  for (i = 0; i < 2; ++i) {
    CHECK(calls[i].filtered && calls[i].fork_refused,
          "threads %d: processes could not be forbidden", calls[i].threads);
    CHECK(calls[i].status == ZELMAR_OK, "threads %d: status %d, '%s'", calls[i].threads,
          calls[i].status, calls[i].message);
    CHECK(calls[i].message[0] == '\0', "threads %d: message '%s'", calls[i].threads,
          calls[i].message);
    got = read_whole(calls[i].output, &got_size);
    CHECK(got != NULL && expected != NULL && got_size == expected_size &&
              memcmp(got, expected, got_size) == 0,
          "threads %d: the bytes differ from the program's", calls[i].threads);
    free(got);
  }

  /* The damaged FLAC goes to the codec helper (a process, so on this unfiltered thread). */
  {
    zelmar_settings* settings = zelmar_settings_new();
    char message[512] = "unset";
    snprintf(path, sizeof path, "%s/damaged.flac", scratch);
    snprintf(command, sizeof command, "%s/damaged.wav", scratch);
    const int status =
        zelmar_process_file(settings, path, command, NULL, message, sizeof message);
    CHECK(status != ZELMAR_OK, "the damaged FLAC was processed");
    CHECK(strstr(message, "damaged.flac") != NULL && strstr(message, "could not be decoded") != NULL,
          "the damaged FLAC's reason: '%s'", message);
    CHECK(access(command, F_OK) != 0, "the damaged FLAC left an output");
    zelmar_settings_free(settings);
  }

  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  CHECK(file_size(out_path) == 0, "the calls wrote %ld bytes on standard output",
        (long)file_size(out_path));
  CHECK(file_size(err_path) == 0, "the calls wrote %ld bytes on standard error",
        (long)file_size(err_path));
  free(expected);
  snprintf(command, sizeof command, "rm -rf '%s'", scratch);
  CHECK(system(command) == 0, "scratch folder left behind");
  fprintf(check_report != NULL ? check_report : stderr, "%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
