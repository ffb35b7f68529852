#pragma once

/* The hotkey editing widgets of the settings dialog: an edit that captures
 * one key combination from key presses and mouse buttons, the editor of one
 * hotkey with a row per binding, and the hotkey's name label, which lights
 * up its pair partner. GUI thread; the engine notifications they follow
 * only invoke their slots by name. */

#include "ziz-holders.hpp"

#include <ziz.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <map>
#include <string>
#include <vector>

class QVBoxLayout;
class ZIZHotkeyWidget;

Q_DECLARE_METATYPE(ziz_key_combination_t)

/* A snapshot of the engine's bindings by hotkey, each hotkey's in the
 * engine's order; any thread. */
using HotkeyBindings = std::map<ziz_hotkey_id, std::vector<ziz_key_combination_t>>;
HotkeyBindings CollectHotkeyBindings();

class ZIZHotkeyEdit : public QLineEdit {
	Q_OBJECT

public:
	explicit ZIZHotkeyEdit(ziz_key_combination_t saved, QWidget *parent = nullptr);

	ziz_key_combination_t savedCombination;
	ziz_key_combination_t shownCombination;
	bool edited = false;

	void HandleNewKey(ziz_key_combination_t combination);
	void RenderKey();

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void keyReleaseEvent(QKeyEvent *event) override;

signals:
	void KeyChanged(ziz_key_combination_t combination);

public slots:
	void ReloadKeyLayout();
	void ResetKey();
	void ClearKey();

private:
	void InitSignalHandler();
	ZIZSignal layoutChangeSignal;
};

class ZIZHotkeyLabel : public QLabel {
	Q_OBJECT

public:
	using QLabel::QLabel;

	QPointer<ZIZHotkeyLabel> partnerLabel;
	QPointer<ZIZHotkeyWidget> rowWidget;

	void highlightPair(bool highlight);
	/* Also reaches every edit of the row's widget, and those it adds later. */
	void setToolTip(const QString &toolTip);

protected:
	void enterEvent(QEvent *event) override;
	void leaveEvent(QEvent *event) override;
};

class ZIZHotkeyWidget : public QWidget {
	Q_OBJECT

public:
	ZIZHotkeyWidget(ziz_hotkey_id id, std::string name,
			const std::vector<ziz_key_combination_t> &combos = {}, QWidget *parent = nullptr);
	~ZIZHotkeyWidget() override;

	void SetKeyCombinations(const std::vector<ziz_key_combination_t> &combos);
	bool Changed() const;
	void Apply();
	void GetCombinations(std::vector<ziz_key_combination_t> &combos) const;
	void Save();
	void Save(std::vector<ziz_key_combination_t> &combos);

	ziz_hotkey_id hotkeyId;
	std::string hotkeyName;
	/* A row whose saved binding was not empty was removed. */
	bool rowRemoved = false;
	QPointer<ZIZHotkeyLabel> rowLabel;
	QString rowToolTip;
	/* Parallel, one entry per row in row order. */
	std::vector<QPointer<ZIZHotkeyEdit>> rowEdits;
	std::vector<QPointer<QPushButton>> rowRevertButtons;
	std::vector<QPointer<QPushButton>> rowRemoveButtons;

protected:
	void enterEvent(QEvent *event) override;
	void leaveEvent(QEvent *event) override;

	void AddEdit(ziz_key_combination_t combo, int idx = -1);
	void RemoveEdit(size_t idx, bool signal = true);

private:
	static void BindingsChanged(void *data, calldata_t *param);

	QVBoxLayout *layout = nullptr;
	/* Set only while the widget hands its own bindings to the engine. */
	bool ignoreBindingsChange = false;
	ZIZSignal bindingsChangedSignal;

private slots:
	void HandleChangedBindings(ziz_hotkey_id id);

signals:
	void KeyChanged();
};
