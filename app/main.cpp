// wireglobe: a spinning, nodding wireframe globe as a full-screen screen saver.
// The entry point only wires the desktop to the saver; Form1 does the rest.

#include <exception>
#include <new>
#include <string>

#include "scene/fatal_error.h"
#include "app/form1.h"
#include "platform/x11/x11_platform.h"

int main() {
    wireglobe::X11Platform platform;  // reports its own failure to reach the desktop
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
