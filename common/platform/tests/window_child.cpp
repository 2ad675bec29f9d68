// A program with one top-level window on the X display, reporting what the
// window manager does to it, one line per change:
//   shown <window id>
//   frame <x> <y> size <width> <height>
//   state <Qt::WindowState>
#include <QGuiApplication>
#include <QWindow>

#include <cstdio>

namespace {

class ReportingWindow : public QWindow
{
public:
    ReportingWindow()
    {
        auto report = [this] {
            const QRect frame = frameGeometry();
            std::printf("frame %d %d size %d %d\n", frame.x(), frame.y(), width(), height());
            std::fflush(stdout);
        };
        connect(this, &QWindow::xChanged, this, report);
        connect(this, &QWindow::yChanged, this, report);
        connect(this, &QWindow::widthChanged, this, report);
        connect(this, &QWindow::heightChanged, this, report);
        connect(this, &QWindow::windowStateChanged, this, [](Qt::WindowState state) {
            std::printf("state %d\n", int(state));
            std::fflush(stdout);
        });
    }

protected:
    void exposeEvent(QExposeEvent *) override
    {
        if (isExposed() && !m_shown) {
            m_shown = true;
            std::printf("shown %llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        }
    }

private:
    bool m_shown = false;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ReportingWindow window;
    window.setTitle(QStringLiteral("window_child"));
    window.resize(200, 150);
    window.show();
    return app.exec();
}
