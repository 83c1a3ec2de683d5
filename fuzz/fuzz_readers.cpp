// SPDX-FileCopyrightText: 2026 zahlen maintainers
// SPDX-License-Identifier: MIT
// The readers fed arbitrary bytes through a stream, several lines at a time:
// no crash, no sanitizer report, and no more heap in use during a read than
// the line needs while its buffer doubles.
#include "util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sanitizer/allocator_interface.h>
#include <vector>

namespace {

// The most heap in use since it was last reset, from the sanitizer's own count.
std::size_t peak = 0;

void on_malloc(const volatile void*, std::size_t)
{
    peak = std::max(peak, __sanitizer_get_current_allocated_bytes());
}

void on_free(const volatile void*) {}

const int hooks = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);

// Buffers of our own for both streams, so that the only heap a read takes is
// the line buffer.
char in_buffer[4096], out_buffer[4096], out_text[4096];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)hooks;
    std::vector<char> bytes(data, data + size);
    std::FILE* in = fmemopen(bytes.data(), bytes.size(), "r");
    std::FILE* out = fmemopen(out_text, sizeof out_text, "w");
    if (!in || !out)
        std::abort();
    std::setvbuf(in, in_buffer, _IOFBF, sizeof in_buffer);
    std::setvbuf(out, out_buffer, _IOFBF, sizeof out_buffer);
    for (int read = 0; read < 4 && !std::feof(in); ++read) {
        const auto before = static_cast<std::size_t>(std::ftell(in));
        const std::size_t base = __sanitizer_get_current_allocated_bytes();
        peak = base;
        if (read % 2 == 0)
            (void)get_clean_int(in, out);
        else
            (void)get_clean_num(in, out);
        // While the line buffer doubles, the old buffer and the new one of
        // twice its size are alive together: three times what the line needs.
        const std::size_t line = size - before;
        if (peak - base > 3 * line + 1024)
            std::abort();
        (void)std::fseek(out, 0, SEEK_SET); // the messages need not pile up
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}
