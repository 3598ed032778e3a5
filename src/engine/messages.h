// The run's failure messages, each one line of console text (flushed at once).
#pragma once

namespace zelmar {

// "Error writing to output file", deliberately without a line break: the recorded console text
// ends with it.
void report_write_error();

// "Error reading input file".
void report_read_error();

// "Output file '<path>' could not be opened".
void report_output_not_opened(const char* output_path);

// "Not enough memory for the processing buffers".
void report_no_memory();

}  // namespace zelmar
