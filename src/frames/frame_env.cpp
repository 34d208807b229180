/*
 * Reads what the frames need from the platform hooks, the desktop colour table and the settings
 * store, and hands it on in Qt types. Monitor lists become QRects, stored colour numbers become
 * QColors, and setting keys and text pass between QString and std::string.
 */
#include "frame_env.h"

#include "common_services.h"
#include "frame_widgets.h"
#include "platform.h"
#include "settings_store.h"

namespace dalmoset {

ScreenSet CurrentScreens() {
    const DesktopGeometry desktop = Hooks().Desktop();
    ScreenSet set;
    for (const ScreenRect& m : desktop.monitors) set.monitors.push_back(ToQRect(m));
    set.workArea = ToQRect(desktop.workArea);
    // With no monitors reported, the work area is put in as monitor 0, so primary(),
    // MonitorNearest and taskbarHeight always have a rectangle to work on.
    if (set.monitors.empty()) set.monitors.push_back(set.workArea);
    return set;
}

ScreenRect CurrentDesktopExtent() {
    // Taken from the monitors attached now, by the settings store's rule, so that a window
    // created after a monitor change is not pulled back against a stale extent.
    return ComputeDesktopExtent(Hooks().Desktop().monitors);
}

bool CtrlAndShiftHeld() { return CtrlDown() && ShiftDown(); }

QColor DesktopColourOf(DesktopColour which) {
    const DesktopColors& c = DesktopColor();
    // Stays 0, which ColourFromStored turns into black, for a value outside the listed
    // enumerators.
    uint32_t value = 0;
    switch (which) {
    case DesktopColour::TopPanel:
        value = c.TopPanel;
        break;
    case DesktopColour::MenuPanel:
        value = c.MenuPanel;
        break;
    case DesktopColour::FormBackGround:
        value = c.FormBackGround;
        break;
    case DesktopColour::DetailPanel:
        value = c.DetailPanel;
        break;
    case DesktopColour::Smallpanel:
        value = c.Smallpanel;
        break;
    case DesktopColour::Frame:
        value = c.Frame;
        break;
    case DesktopColour::Dialog:
        value = c.Dialog;
        break;
    case DesktopColour::Message:
        value = c.Message;
        break;
    }
    return ColourFromStored(int(value));
}

// Keys and text cross as UTF-8 std::string through toStdString and fromStdString.
int FrameReadInteger(const QString& key) { return ReadInteger(key.toStdString()); }
void FrameWriteInteger(const QString& key, int value) { WriteInteger(key.toStdString(), value); }
bool FrameReadBool(const QString& key) { return ReadBool(key.toStdString()); }
void FrameWriteBool(const QString& key, bool value) { WriteBool(key.toStdString(), value); }
QString FrameReadString(const QString& key) { return QString::fromStdString(ReadString(key.toStdString())); }
void FrameWriteString(const QString& key, const QString& value) { WriteString(key.toStdString(), value.toStdString()); }

QRect StoredDefaultRect() {
    // The four numbers are taken raw; SizeableDefaultRect later gives small widths and heights
    // their meaning.
    return QRect(FrameReadInteger("WinFrameLeft"), FrameReadInteger("WinFrameTop"), FrameReadInteger("WinFrameWidth"),
                 FrameReadInteger("WinFrameHeight"));
}

}  // namespace dalmoset
