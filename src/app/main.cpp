// torva32: the window program.
#include <QApplication>
#include <QMessageBox>

// Shows one modal message box, which runs its own event loop, then returns 0.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, "TORVA-X2 [1GBIT] V4.47",
                             "The main window arrives in a later build.");
    return 0;
}
