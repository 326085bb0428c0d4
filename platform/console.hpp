// Standard input and output as exact bytes, on every platform: no text-mode translation, a
// closed pipe is the end of input or a dropped write, never a signal or an error dialog.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace ostrel::platform {

// Once at process start, before any other use of the standard streams.
void prepare_standard_streams();

// Blocks until some input arrives: the bytes read, 0 at the end of input (a closed pipe
// included), or -1 when reading failed.
std::ptrdiff_t read_standard_input(std::span<char> buffer);

// True when a read would not block: input is there, or has ended. False when that is not known.
bool standard_input_waiting();

// Writes every byte, or drops the rest once standard output cannot take them.
void write_standard_output(std::string_view bytes);

}  // namespace ostrel::platform
