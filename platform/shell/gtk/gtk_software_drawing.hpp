#pragma once

#include <string>
#include <vector>

namespace zuvo::platform::shell::gtk {

// Whether a GPU's render node exists; without one, hardware acceleration is a software fallback.
bool has_gpu_render_node();

// Without a GPU the web process paints in software into shared memory and this process draws
// what it receives with cairo, so neither GTK's GLX nor WebKit's EGL display is used here. Bringing
// them up still loads Mesa's software driver, with LLVM, and starts a llvmpipe thread per core:
// some 11 MiB of this process's own memory for nothing. While an instance lives, and only on a
// machine without a GPU, GTK is told to leave GL alone and the GL dispatcher finds no EGL driver.
// Both are read once, by gtk_init and by the first EGL call, so the instance must span those. It is
// made while the program is still one thread, since adding to the environment may free the list
// another thread is reading, and it ends before any process is started from here, which keeps its
// settings out of the web process (whose EGL WebKit needs) and of every other program. A setting
// the person made is kept.
class SoftwareDrawingStart {
public:
    SoftwareDrawingStart();
    ~SoftwareDrawingStart();
    SoftwareDrawingStart(const SoftwareDrawingStart&) = delete;
    SoftwareDrawingStart& operator=(const SoftwareDrawingStart&) = delete;

private:
    std::vector<std::string> m_set;
};

}  // namespace zuvo::platform::shell::gtk
