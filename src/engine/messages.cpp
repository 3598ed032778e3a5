/*
 * Writes each failure message through the run's voice, all of them as part of the run's account
 * except the temporary-file one, which goes aside.
 */
#include "engine/messages.h"

#include <cerrno>
#include <cstring>

#include "io/temp_files.h"

namespace zelmar {

void report_write_error(RunVoice& voice) {
  voice.say(RunText::account, "Error writing to output file");
}

void report_read_error(RunVoice& voice) {
  voice.say(RunText::account, "Error reading input file\n");
}

void report_output_not_opened(RunVoice& voice, const char* output_path) {
  voice.say(RunText::account, "Output file '%s' could not be opened\n", output_path);
}

void report_no_memory(RunVoice& voice) {
  voice.say(RunText::account, "Not enough memory for the processing buffers\n");
}

void report_temporary_failure(RunVoice& voice) {
  // Copied first because temporary_folder() and the voice are called around strerror and could
  // change errno, which would lose the cause of the failed creation.
  const int error = errno;
  voice.say(RunText::aside, "Could not create a temporary file in %s: %s\n",
            temporary_folder().c_str(), std::strerror(error));
}

}  // namespace zelmar
