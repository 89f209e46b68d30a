// Owns the UI engine's view controller: its view and, through it, the engine.
#pragma once

#include "velmo_engine.h"

#include <optional>

namespace velmo::runner {

class EngineProject;

class ViewController {
public:
    // Starts an engine for the project and a view of width x height pixels. Either may be
    // missing afterwards when the engine could not start them.
    ViewController(int width, int height, const EngineProject &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    VelmoEngine *engine() const;
    VelmoView *view() const;
    HWND nativeWindow() const;

    void forceRedraw();
    // The engine's result when it handled the message.
    std::optional<LRESULT> offerTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    VelmoViewController *m_controller = nullptr;
};

} // namespace velmo::runner
