// Event pump over Qt without its blocking loop.
//
// PumpMessages repeats non-waiting passes of QCoreApplication::processEvents (posted events,
// window-system events, due timers) followed by the deferred deletes that processEvents skips,
// until a pass delivers nothing from the queue, the quit request has been delivered, or
// kMaxPumpRounds passes have run. A pass is a round of the interface: Qt delivers the events
// posted during a pass in the next one. The
// quit request is an event posted to the application object. Qt takes posted events from its
// list one after the other and cannot be told to stop, so once the quit request has been
// delivered, every later queued event of a user-visible kind (input, close, application
// events) is cloned and posted again instead of being delivered: it stays queued, in order,
// for the next call. An event counts as taken from the queue when it is delivered at nesting
// depth 0, that is not sent synchronously from inside another event's handler. A quit request
// that another event loop takes (the nested loop of a modal message box) is remembered, and
// the next PumpMessages returns true at once.

#include "gui/qt6/QtApplicationHandler.h"

#include <QApplication>
#include <QEvent>

namespace {

// The application name Qt sees as argv[0]; QApplication keeps references to argc and argv.
char kProgramName[] = "harrissift";
int programArgc = 1;
char* programArgv[] = {kProgramName, nullptr};

QEvent::Type QuitRequestType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Event kinds that stay queued behind the quit request: what a user or the program asked for.
bool StaysQueuedBehindQuit(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Close:
            return true;
        default:
            return type >= QEvent::User && type <= QEvent::MaxUser;
    }
}

CQtApplicationHandler* currentHandler = nullptr;

}  // namespace

// QApplication whose notify sees every event delivery: it recognises the quit request and
// holds back what is queued behind it.
class CQtApplication : public QApplication {
public:
    CQtApplication() : QApplication(programArgc, programArgv) {}

    void BeginPass() { delivered = 0; }
    int Delivered() const { return delivered; }
    void BeginPump() {
        pumping = true;
        quitDelivered = quitPending;
        quitPending = false;
    }
    bool EndPump() {
        pumping = false;
        return quitDelivered;
    }
    bool QuitDelivered() const { return quitDelivered; }

    bool notify(QObject* receiver, QEvent* event) override {
        if (pumping && depth == 0 && quitDelivered && StaysQueuedBehindQuit(event->type())) {
            QCoreApplication::postEvent(receiver, event->clone());
            return true;
        }
        if (receiver == this && event->type() == QuitRequestType()) {
            // Taken by an event loop outside PumpMessages (a modal message box), the request
            // is kept for the next call.
            if (pumping) {
                quitDelivered = true;
                ++delivered;
            } else {
                quitPending = true;
            }
            return true;
        }
        if (pumping && depth == 0) {
            ++delivered;
        }
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        return result;
    }

private:
    bool pumping = false;
    bool quitDelivered = false;
    bool quitPending = false;
    int depth = 0;
    int delivered = 0;
};

CQtApplicationHandler::CQtApplicationHandler() : application(new CQtApplication()) {
    // Closing windows is handled by the main windows themselves: Qt must neither quit nor hide.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    currentHandler = this;
}

CQtApplicationHandler::~CQtApplicationHandler() {
    application.reset();
    currentHandler = nullptr;
}

bool CQtApplicationHandler::PumpMessages() {
    application->BeginPump();
    for (int pass = 0;
         pass < CApplicationHandlerInterface::kMaxPumpRounds && !application->QuitDelivered();
         ++pass) {
        application->BeginPass();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (application->Delivered() == 0) {
            break;
        }
    }
    return application->EndPump();
}

void CQtApplicationHandler::Initialize() {}

bool CQtApplicationHandler::Exists() { return currentHandler != nullptr; }

void CQtApplicationHandler::PostQuitRequest() {
    if (currentHandler != nullptr) {
        QCoreApplication::postEvent(currentHandler->application.get(),
                                    new QEvent(QuitRequestType()));
    }
}
