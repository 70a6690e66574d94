#pragma once
// The saver's one window and what it does with it: the load handling, the
// start-up sequence, the frame loop with its wait and the exits on user
// input. This is the framework: the sequence's steps are in saver_steps.h,
// and those under model/, motion/ and render/ only compute and draw.

#include <memory>

#include "platform/platform.h"
#include "scene/scene.h"

namespace wireglobe {

class Form1 : public WindowEvents {
public:
    explicit Form1(Platform& platform);

    // Runs once, when the window has been created and before it is shown:
    // reads data.dat, writes its last record on the surface and reads the
    // clock once.
    void load();
    // Runs on the first activation; never returns.
    [[noreturn]] void start_up();
    [[noreturn]] void run_frames();
    // Shows the cursor again and ends the process.
    [[noreturn]] void quit();

    void on_activate() override;
    void on_click() override;
    void on_key_down() override;
    void on_mouse_move(float x_twips, float y_twips) override;
    void on_close_request() override;

    // The tables as the frame loop's steps leave them: seen from the wait,
    // this frame's spin and tilt are done and the screen tables hold the
    // picture drawn in the frame before.
    Scene& scene() { return *scene_; }

private:
    void wait_for_next_frame();

    Platform& platform_;
    std::unique_ptr<Scene> scene_;  // the tables live as long as the window
    bool started_ = false;
};

}  // namespace wireglobe
