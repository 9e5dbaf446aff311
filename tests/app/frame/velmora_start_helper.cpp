// Velmora's start-up in a test program: the same start as the program, with
// the questions a person would answer scripted on the command line, and the
// running instance driven line by line over stdin. Prints on stdout:
//   asked <text>                 a message box (answered from --answer, else No)
//   splash                       the start shows the splash picture
//   running <pid>                the start went on to the message loop
//   file <ext> <path>            the command-line file the frame was handed (when one)
//   open <ext> <path>            a file handed over by a later start
//   exit <code>                  the process ends with this code
// Commands: "entries" -> "entries <pid> <pid> ...", "close", "busy" (a run
// is active: later hand-overs are answered busy), "idle" (the run ended),
// "tamper" (from now on the remote-control mailbox block is rewritten right
// after the frame copied it), "heap <text>" (keeps the text on the heap),
// "fault" (writes to address 0x10), "deep" (the same 50 calls further down),
// "throw" (an exception escapes an event handler), "command <id>" (runs the
// menu command id; answers "ok preview <0|1>").
//   velmora_start_helper [--answer yes|no] [--] [program arguments]
#include "frame/cameraapp.h"
#include "frame/demodlg.h"
#include "frame/instanceblock.h"
#include "frame/mainframe.h"
#include "frame/remotecommand.h"
#include "frame/splash.h"
#include "frame/velmoramain.h"
#include "os/prompt.h"
#include "services/gui/extmsgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile int* g_faultAddress = reinterpret_cast<volatile int*>(0x10);
std::string* g_heapText = nullptr;

extern "C" __attribute__((noinline)) void HelperWriteFault() { *g_faultAddress = 1; }

__attribute__((noinline)) int HelperNested(int depth) {
    if (depth == 0) {
        HelperWriteFault();
        return 0;
    }
    const int r = HelperNested(depth - 1) + 1;  // not a tail call
    asm volatile("" ::: "memory");
    return r;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Presses OK in the demo camera's dialog as soon as it shows; answers the
// program's own message boxes (shown on the GUI thread, not through the
// prompt service) with the scripted answer where they offer it, else OK.
class DemoDialogAccepter : public QObject {
public:
    DemoDialogAccepter(QObject* parent, int answer) : QObject(parent), answer_(answer) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            if (auto* box = dynamic_cast<CExtMsgBox*>(watched)) {
                say("asked " + box->messageControl()->toPlainText().toStdString());
                QPointer<CExtMsgBox> p(box);
                const int answer = answer_;
                QTimer::singleShot(0, box, [p, answer] {
                    if (!p) return;
                    QAbstractButton* b = p->button(answer);
                    if (!b) b = p->button(nyx::os::IDOK);
                    if (b) b->click();
                });
                return false;
            }
            auto* dlg = qobject_cast<nyx::qt::Dialog*>(watched);
            if (dlg && dlg->templateId() == CDemoMode::IDD) {
                QPointer<nyx::qt::Dialog> p(dlg);
                QTimer::singleShot(0, dlg, [p] {
                    if (auto* ok = p ? qobject_cast<QAbstractButton*>(p->item(1)) : nullptr) ok->click();
                });
            }
        }
        return false;
    }

private:
    int answer_;
};

class SplashWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && dynamic_cast<CSplash*>(o) && !said_) {
            said_ = true;
            say("splash");
        }
        return false;
    }

private:
    bool said_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    int answer = nyx::os::IDNO;
    std::vector<char*> args{argv[0]};
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--answer") == 0 && i + 1 < argc) {
            answer = std::strcmp(argv[++i], "yes") == 0 ? nyx::os::IDYES : nyx::os::IDNO;
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            break;
        }
    }
    for (; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    int n = static_cast<int>(args.size()) - 1;

    VelmoraStartHooks hooks;
    hooks.beforeInit = [answer](CCameraApp& app) {
        // no camera in these starts: the demo camera's dialog is answered with OK
        auto* acceptDemo = new DemoDialogAccepter(&app, answer);
        qApp->installEventFilter(acceptDemo);
        // the start-up's picture shows (it gives way to the first box or dialog)
        qApp->installEventFilter(new SplashWatch(&app));
        nyx::os::setPromptHandler([answer](const nyx::os::PromptRequest& r) {
            say("asked " + r.text);
            nyx::os::PromptAnswer a;
            a.button = (r.style & nyx::os::MB_TYPEMASK) == nyx::os::MB_OK ? nyx::os::IDOK : answer;
            return a;
        });
    };
    hooks.afterInit = [](CCameraApp& app) {
        CMainFrame* frame = app.mainFrame();
        if (!frame->openFilePath.empty()) say("file " + frame->openFileExt + " " + frame->openFilePath);
        frame->SetOpenFileHandler([](const std::string& ext, const std::string& path) { say("open " + ext + " " + path); });
        auto* input = new QSocketNotifier(0, QSocketNotifier::Read, frame);
        QObject::connect(input, &QSocketNotifier::activated, frame, [&app, frame, input] {
            char buf[256];
            const ssize_t got = ::read(0, buf, sizeof buf - 1);
            if (got <= 0) {
                input->setEnabled(false);
                frame->close();
                return;
            }
            buf[got] = '\0';
            const std::string cmd(buf);
            if (cmd.rfind("entries", 0) == 0) {
                std::string line = "entries";
                for (const auto& e : app.instances()->entries()) line += " " + std::to_string(e.pid);
                say(line);
            } else if (cmd.rfind("close", 0) == 0) {
                frame->close();
            } else if (cmd.rfind("heap ", 0) == 0) {
                g_heapText = new std::string(cmd.substr(5));
                say("ok");
            } else if (cmd.rfind("fault", 0) == 0) {
                HelperWriteFault();
            } else if (cmd.rfind("deep", 0) == 0) {
                say(std::to_string(HelperNested(50)));
            } else if (cmd.rfind("throw", 0) == 0) {
                throw std::runtime_error("an event handler failed");
            } else if (cmd.rfind("tamper", 0) == 0) {
                SetRemoteBlockCopiedHook([](RemoteCommandBlock* shared) {
                    std::memset(shared->command, 0x5A, sizeof shared->command);
                    shared->commandLength = 0xFFFF;
                    shared->replyLength = 0xFFFF;
                });
                say("ok");
            } else if (cmd.rfind("busy", 0) == 0) {
                frame->recording = 1;
                say("ok");
            } else if (cmd.rfind("command ", 0) == 0) {
                // a menu command as a person chooses it, and the runs it left going
                frame->router().execute(std::atoi(cmd.c_str() + 8));
                say("ok preview " + std::to_string(int(frame->previewRunning)));
            } else if (cmd.rfind("idle", 0) == 0) {
                frame->recording = 0;  // the run ended: a file handed over meanwhile opens
                say("ok");
            }
        });
        say("running " + std::to_string(::getpid()));
    };
    const int rc = VelmoraMain(n, args.data(), hooks);
    say("exit " + std::to_string(rc));
    return rc;
}
