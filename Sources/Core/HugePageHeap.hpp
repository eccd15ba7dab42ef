// The player's heap on transparent huge pages. A tick of the modern window walks a dozen picture
// buffers and many small Qt objects; on 4 KB pages each cold page it touches costs a page-table
// walk (a nested one in a virtual machine), and the tick takes about a tenth longer. glibc backs
// its heap with huge pages only when its tunable asks for it at start, so the player runs itself
// again, once, with the tunable added.
// Thread: the start of main, before any thread runs (it changes the environment and may exec).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::HugePageHeap {

// The tunables' value asking for the heap on huge pages, kept after `current` (the value the
// process had, none when unset); none when `current` already says how the heap takes them.
std::optional<std::string> tunablesWith(std::optional<std::string_view> current);

// Whether the kernel's setting (the text of /sys/kernel/mm/transparent_hugepage/enabled) gives
// huge pages to memory that asks for them.
bool kernelOffers(std::string_view enabled);

// In the image run again: puts the environment back as it was (the tunable holds for this
// process, and the programs it starts get what it got) and returns. Otherwise runs this program
// again with the tunable added where the kernel offers huge pages, the process's own tunables
// leave the heap alone, and no tool follows it (valgrind's preload, which an exec would shed);
// returns when it does not, or when the exec fails.
void adopt(char** argv);

} // namespace core::HugePageHeap
