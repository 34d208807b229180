// Shows each frame, the selector, a menu and the small dialogs in turn and writes a picture of
// each into the folder given as the first argument (default: the working folder). Meant to run
// under a virtual X server: xvfb-run -s "-screen 0 1920x1080x24" ./frames_demo shots
#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "common_services.h"
#include "dialog_form.h"
#include "dialog_sizeable_form.h"
#include "dyn_menu.h"
#include "qt_dialogs.h"
#include "select_window.h"
#include "small_dialogs.h"

using namespace dalmoset;

namespace {

QString g_folder;

void Save(QWidget* widget, const QString& name) {
    widget->grab().save(g_folder + "/" + name + ".png");
    // The screen as well, for windows whose look depends on what lies behind them.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(g_folder + "/" + name + "_screen.png");
}

// Grabs the modal window showing on the next turns of the event loop, then ends it.
void GrabModal(const QString& name, std::function<void(QWidget*)> finish) {
    QTimer::singleShot(300, [name, finish] {
        QWidget* w = QApplication::activePopupWidget();
        if (!w) w = QApplication::activeModalWidget();
        if (!w) return;
        Save(w, name);
        finish(w);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_folder);
    InstallQtFrames(false);
    SetStandardColors();

    // A plain frame with a small form in its body.
    DialogForm frame("DemoForm", QSize(603, 324));
    frame.HeaderLabel->setText("Database connection");
    {
        auto* form = new QFormLayout(frame.Body);
        form->setContentsMargins(30, 20, 30, 20);
        form->addRow("Server", new QLineEdit("127.0.0.1:3306"));
        form->addRow("User", new QLineEdit("backup"));
        form->addRow("Database", new QLineEdit("dalmoset"));
    }
    frame.ApplyImage->show();
    frame.CancelImage->show();
    frame.show();
    QApplication::processEvents();
    QTimer::singleShot(300, [&] {
        Save(&frame, "frame");
        frame.close();
    });
    while (frame.isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // A sizeable frame with a list in its body.
    DialogSizeableForm sizeable("DemoSizeableForm");
    sizeable.HeaderLabel->setText("Dalmoset Backup");
    sizeable.WhiteMenuImage->show();
    {
        auto* layout = new QVBoxLayout(sizeable.Body);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* list = new QListWidget;
        for (const char* t : {"artikkel", "document", "document_blob", "kunde", "ordre", "users"}) {
            auto* item = new QListWidgetItem(t, list);
            item->setCheckState(Qt::Checked);
        }
        layout->addWidget(list);
    }
    sizeable.setGeometry(200, 150, 900, 600);
    sizeable.show();
    QTimer::singleShot(300, [&] { Save(&sizeable, "sizeable"); });
    QTimer::singleShot(400, [&] {
        // The placement selector over the sizeable window.
        GrabModal("selector", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        SelectWindowPosition(&sizeable);

        // The backup window's menu.
        DynMenu menu;
        InitDynMenu(menu, &sizeable, 0, 0, kVerticalMenu);
        const char* lines[] = {"Backup selected",
                               "Backup all databases",
                               "Save documents to files",
                               "Restore from backup",
                               "Backup setup",
                               "Program Information",
                               "EXIT"};
        for (int i = 0; i < 7; ++i) SetDynMenuItem(menu, i, lines[i], i);
        menu.Items[4].Image = DynMenuImages().SetupImage->pixmap();
        menu.Items[3].Enabled = false;
        DynMenu sub;
        InitDynMenu(sub, &sizeable, 0, 0, kVerticalMenu);
        SetDynMenuItem(sub, 0, "Version", 0);
        menu.Items[5].SubMenu = &sub;
        GrabModal("menu", [](QWidget* w) { w->close(); });
        ShowDynMenu(menu);

        // The horizontal menu.
        DynMenu bar;
        InitDynMenu(bar, &sizeable, 0, 55, kHorizontalMenu);
        for (int i = 0; i < 4; ++i) SetDynMenuItem(bar, i, std::string("Entry ") + char('A' + i), i);
        GrabModal("menu_horizontal", [](QWidget* w) { w->close(); });
        ShowDynMenu(bar);

        // The yes/no question and the text input.
        GrabModal("question", [](QWidget* w) { static_cast<YesNoForm*>(w)->NoButton->click(); });
        YesNoQuestion("Do you want to back up all databases now?", true);
        YesNoWarningStyle = true;
        GrabModal("question_warning", [](QWidget* w) { static_cast<YesNoForm*>(w)->NoButton->click(); });
        YesNoQuestion("The folder does not exist. Create it?", false);
        GrabModal("input", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        InputText("Search for:", "customer");
        sizeable.close();
    });
    while (sizeable.isVisible() || QApplication::activeModalWidget())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}
