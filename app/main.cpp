// wireglobe: a spinning, nodding wireframe globe as a full-screen screen saver.
// The entry point only wires the desktop to the saver; Form1 does the rest.

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/form1.h"
#include "platform/desktop.h"
#include "scene/fatal_error.h"

int main(int argc, char** argv) {
    // Reports its own failure to reach a desktop, and a command line it does not take.
    const std::unique_ptr<wireglobe::Platform> desktop =
        wireglobe::open_desktop(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    wireglobe::Platform& platform = *desktop;
    try {
        wireglobe::Form1 form(platform);
        platform.set_event_handlers(&form);
        form.load();
        platform.show_window();
        form.on_activate();  // runs the saver; the process ends from inside it
    } catch (const wireglobe::FatalError& error) {
        platform.fatal_error(error.what());
    } catch (const std::bad_alloc&) {
        platform.fatal_error("out of memory");
    } catch (const std::exception& error) {
        platform.fatal_error(std::string("internal error: ") + error.what());
    }
    platform.fatal_error("internal error: the frame loop returned");
}
