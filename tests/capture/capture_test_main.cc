// Runs GoogleTest inside a QGuiApplication, the least the web engine needs (a
// bare QCoreApplication crashes it): the capture's tests build no widget, and
// run without any display on Qt's "offscreen" platform.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
