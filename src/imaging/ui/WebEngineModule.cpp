#include "WebEngineModule.h"

#include "ProgramModules.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own (exported, undocumented): the context every other shares with,
// which the web engine draws through.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// The web engine wants its OpenGL contexts shared with the windows'. Asked for
// before the application object, that shared context is made at start and
// loads the GL drivers (hundreds of milliseconds on a machine without a GPU)
// whether or not a web page is ever shown; it is made here instead, before
// the engine is loaded, as Qt would have made it.
QtMessageHandler previousHandler = nullptr;

void shareOpenGLContexts()
{
    // Set now, Qt warns that it is late: that is the point here.
    previousHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QLatin1String("must be set before QCoreApplication is created")))
            previousHandler(type, context, text);
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previousHandler);
    if (qt_gl_global_share_context() || !qGuiApp)
        return;
    // Deleted with the application, before its windowing system goes.
    auto* context = new QOpenGLContext(qGuiApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Kept even when it cannot be made (no OpenGL on this display), as Qt
    // keeps its own: the engine then draws without the GPU.
    context->create();
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}

} // namespace

WebEngineModule* LoadWebEngineModule(QString* error)
{
    struct Loaded {
        WebEngineModule* module = nullptr;
        QString error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        shareOpenGLContexts();
        if (auto entry = reinterpret_cast<WebEngineModuleEntry>(
                ResolveProgramModule(QStringLiteral("vorn_webengine"), VORN_WEBENGINE_MODULE_ENTRY, &l.error)))
            l.module = entry();
        return l;
    }();
    if (!loaded.module && error)
        *error = loaded.error;
    return loaded.module;
}
