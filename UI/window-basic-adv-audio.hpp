#pragma once

/* The advanced audio properties window: a scrollable grid with a header row
 * and one row per active audio source, in name order, following the engine
 * as sources become active or inactive. Non-modal, at most one, deleted on
 * close; the caller shows it.
 *
 * GUI thread, except the engine callbacks (any thread), which only take a
 * reference to the source and post it to the window by slot name. */

#include <ziz.hpp>

#include <QDialog>
#include <QString>

#include <algorithm>
#include <vector>

class QGridLayout;
class QWidget;
class ZIZAdvAudioCtrl;

/* Inserts `object` into a list kept in ascending object-name order (plain
 * QString order: case-sensitive, by UTF-16 code units), before the first
 * item whose name is greater; equal names keep their arrival order. */
template<typename T> void InsertQObjectByName(std::vector<T> &list, T object)
{
	const QString name = object->objectName();
	auto before = std::find_if(list.begin(), list.end(), [&name](T other) { return name < other->objectName(); });
	list.insert(before, object);
}

class ZIZBasicAdvAudio : public QDialog {
	Q_OBJECT

	QWidget *controlArea;
	QGridLayout *mainLayout;
	ZIZSignal sourceAddedSignal;
	ZIZSignal sourceRemovedSignal;
	/* Owned, in name order. */
	std::vector<ZIZAdvAudioCtrl *> controls;

	static bool EnumSources(void *param, ziz_source_t *source);
	static void ZIZSourceAdded(void *param, calldata_t *calldata);
	static void ZIZSourceRemoved(void *param, calldata_t *calldata);

	void AddRow(ziz_source_t *source);

public slots:
	void SourceAdded(ZIZSource source);
	void SourceRemoved(ZIZSource source);

public:
	explicit ZIZBasicAdvAudio(QWidget *parent);
	~ZIZBasicAdvAudio() override;

	const std::vector<ZIZAdvAudioCtrl *> &Rows() const { return controls; }
	QGridLayout *Grid() const { return mainLayout; }
};
