// "Ouvrir…": the desktop's file dialog, shown while the frame waits, then a plain opening.
#include "app/open_dialog.h"

#include "app/app.h"
#include "sys/log.h"

namespace app {

void App::open_file_dialog(ui::Context& ctx) {
    const dialogs::OpenOutcome picked = dialogs::open_file_dialog(
        OPEN_FILTERS, [&ctx](std::chrono::milliseconds longest) { ctx.modal_wait(longest); });
    switch (picked.kind) {
        case dialogs::OpenOutcome::Kind::Chosen:
            opening.start_page = 0;
            open_document(ctx, picked.path, true);
            return;
        case dialogs::OpenOutcome::Kind::NoBackend:
            sys::log("open dialog: neither zenity nor kdialog found");
            notice = std::string(NO_FILE_CHOOSER_NOTICE);
            return;
        // The reader stays as it was, silently.
        case dialogs::OpenOutcome::Kind::Cancelled:
        case dialogs::OpenOutcome::Kind::Failed: return;
    }
}

}  // namespace app
