// What the frames take from the rest of the program: monitors, keyboard state, the desktop
// colours and the settings store, gathered here so the frames read them one way.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <string>

#include "frame_geometry.h"

namespace dalmoset {

// The monitors as the platform hooks report them (monitor 0 is the primary one).
ScreenSet CurrentScreens();
ScreenRect CurrentDesktopExtent();

// Ctrl and Shift both held: the escape that keeps a window at its designed place.
bool CtrlAndShiftHeld();

enum class DesktopColour { TopPanel, MenuPanel, FormBackGround, DetailPanel, Smallpanel, Frame, Dialog, Message };
QColor DesktopColourOf(DesktopColour which);

// Settings of the current section, keyed by plain text.
int FrameReadInteger(const QString& key);
void FrameWriteInteger(const QString& key, int value);
bool FrameReadBool(const QString& key);
void FrameWriteBool(const QString& key, bool value);
QString FrameReadString(const QString& key);
void FrameWriteString(const QString& key, const QString& value);

// The default rectangle of all sizeable windows, as the settings store keeps it.
QRect StoredDefaultRect();

inline std::string ToStd(const QString& s) { return s.toStdString(); }
inline QString ToQ(const std::string& s) { return QString::fromStdString(s); }

}  // namespace dalmoset
