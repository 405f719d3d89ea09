// melorun-headless: the real kiosk controller without screens, driven by JSON
// lines. A developer and test tool, not part of the kiosk.
//
// stdin, one object per line:
//   {"id":N,"channel":"home"|"admin","command":NAME,"args":ANY}
//   {"id":N,"harness":"attach","channel":"home"|"admin"}
//   {"id":N,"harness":"wait","ms":M}
//   {"id":N,"harness":"advance","ms":M}   (with --fake-clock: moves the system's clock)
//   {"id":N,"harness":"dialogs","answers":[…]}   answers for the next dialogs, one each:
//       a folder or file path, a list of paths, a save path, null to cancel, or
//       {"printed": true|false} for the print dialog
// Every dialog writes {"dialog": KIND, …what it showed}; one with no answer
// queued is cancelled and writes {"dialog": KIND, "unanswered": true}.
//   {"id":N,"harness":"quit"}
// Option --built-in-sound-font=PATH: that file is the built-in SoundFont.
// Option --hold-scan-at=FOLDER: a library scan stops when it comes to that
// folder (its "Reading song folders" report), writes {"held":"scan","folder":…}
// and waits for {"id":N,"harness":"releaseScan"}.
// Byte arrays travel both ways as {"$bytes":"<base64>"}.
// stdout, one object per line:
//   {"id":N,"result":JSON} | {"id":N,"error":{"code":C,"message":M}}
//   {"push":NAME,"channel":"home"|"admin","payload":JSON}
//   {"log":TEXT}
#include "tools/melorun-headless/harness.h"

#include "base/heap.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv)
{
    melorun::limitHeapArenas();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    melorun::headless::Harness harness(app.arguments());
    harness.start();
    return app.exec();
}
