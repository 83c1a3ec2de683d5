// The readers fed arbitrary bytes through a stream, several lines at a time:
// no crash, no sanitizer report, and no more heap in use during a read than
// the line needs while its buffer doubles.
#include "util.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sanitizer/allocator_interface.h>
#include <sstream>
#include <string>

namespace {

// The most heap in use since it was last reset, from the sanitizer's own count.
std::size_t peak = 0;

void on_malloc(const volatile void*, std::size_t)
{
    peak = std::max(peak, __sanitizer_get_current_allocated_bytes());
}

void on_free(const volatile void*) {}

const int hooks = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)hooks;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    out << std::string(256, ' ') << std::flush; // the messages fit without growing
    out.seekp(0);
    for (int read = 0; read < 4 && in; ++read) {
        const std::size_t before = in.tellg() < 0 ? size : static_cast<std::size_t>(in.tellg());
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
    }
    return 0;
}
