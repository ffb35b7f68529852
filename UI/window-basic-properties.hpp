#pragma once

/* The dialog through which a source or a transition is configured: a live
 * preview above a generated form, and OK, Cancel and Defaults. For a source
 * just created (not yet in a scene) OK places it in the current scene and
 * every other way of closing removes it; an existing source is edited in
 * place and nothing is reverted.
 *
 * GUI thread; the draw callbacks run on the engine's graphics thread and
 * read only `source` and `transitionCopy`, which do not change while the
 * callbacks are installed. The dialog removes both callbacks before it
 * releases anything, on close and again when it is destroyed. */

#include <ziz.hpp>

#include <QDialog>
#include <QPointer>

class QAbstractButton;
class QDialogButtonBox;
class QSplitter;
class VIVODAdidavu;
class ZIZBasic;
class ZIZPropertiesView;

class ZIZBasicProperties : public QDialog {
	Q_OBJECT

	QPointer<VIVODAdidavu> previewDisplay;
	ZIZBasic *mainWindow;
	bool okPressed = false;
	bool sourceExisted = false;
	ZIZSource source;
	ZIZSignal removeHandler;
	ZIZSignal renameHandler;
	ZIZSignal updatePropertiesHandler;
	ZIZData openingSettings;
	ZIZPropertiesView *propertiesView = nullptr;
	QDialogButtonBox *buttonBox = nullptr;
	QSplitter *previewSplitter = nullptr;
	ZIZSource transitionSceneA;
	ZIZSource transitionSceneB;
	ZIZSource transitionCopy;
	bool forwardNext = true;
	bool cleanedUp = false;

	static void SourceRemoved(void *data, calldata_t *params);
	static void SourceRenamed(void *data, calldata_t *params);
	static void UpdateProperties(void *data, calldata_t *params);
	static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
	static void DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy);
	void RemoveDrawCallbacks();
	void ResetTransitionPreview();
	void Cleanup();

public:
	ZIZBasicProperties(QWidget *parent, ZIZSource source, bool sourceExisted);
	~ZIZBasicProperties() override;

	void Init(bool sourceExisted);
	/* Nothing in this build asks: whether the settings differ from those at
	 * opening, and the save/discard question. */
	int CheckSettings();
	bool ConfirmQuit();

	ZIZPropertiesView *View() const { return propertiesView; }
	VIVODAdidavu *Preview() const { return previewDisplay; }

signals:
	void sig_showVideoControlBar(bool show);
	/* OK on a new source: it goes into the current scene right after. */
	void placingSource();

private slots:
	void on_buttonBox_clicked(QAbstractButton *button);
	void AddPreviewButton();

protected:
	void closeEvent(QCloseEvent *event) override;
	void reject() override;
};
