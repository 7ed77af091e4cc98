// The program entry and the overlay: the process manager's shell and the main screen.
#include <orvo.hpp>

#include <memory>

#include "gui_main.hpp"

class OverlayVelkor : public orvo::Overlay {
public:
    void initServices() override { pmshellInitialize(); }
    void exitServices() override { pmshellExit(); }

    std::unique_ptr<orvo::Gui> loadInitialGui() override { return std::make_unique<GuiMain>(); }
};

int main(int argc, char** argv) {
    return orvo::loop<OverlayVelkor, orvo::impl::LaunchFlags::CloseOnExit>(argc, argv);
}
