#pragma once

#include <QProxyStyle>

/* Makes a left or middle click jump a slider straight to the pointer. */
class SliderAbsoluteSetStyle : public QProxyStyle {
public:
	explicit SliderAbsoluteSetStyle(const QString &baseStyle);
	explicit SliderAbsoluteSetStyle(QStyle *baseStyle = nullptr);

	int styleHint(QStyle::StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
		      QStyleHintReturn *returnData = nullptr) const override;
};
