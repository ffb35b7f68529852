/*
 * Overrides a single style hint, the mouse buttons that set a slider absolutely, and passes the
 * others to the base style.
 */
#include "slider-absoluteset-style.hpp"

SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(const QString &baseStyle) : QProxyStyle(baseStyle) {}

// The proxy takes ownership of baseStyle; null selects the default style.
SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(QStyle *baseStyle) : QProxyStyle(baseStyle) {}

int SliderAbsoluteSetStyle::styleHint(QStyle::StyleHint hint, const QStyleOption *option, const QWidget *widget,
				      QStyleHintReturn *returnData) const
{
	if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
		return Qt::LeftButton | Qt::MiddleButton;
	return QProxyStyle::styleHint(hint, option, widget, returnData);
}
