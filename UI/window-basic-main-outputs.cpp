#include "window-basic-main-outputs.hpp"

namespace {

/* Starts nothing: the window's output road runs, and every start reports
 * failure without an error text of its own. */
class InertOutputHandler : public BasicOutputHandler {
public:
	using BasicOutputHandler::BasicOutputHandler;

	bool StartStreaming(ziz_service_t *) override
	{
		lastError.clear();
		return false;
	}
	bool StartRecording() override { return false; }
	void StopStreaming(bool) override {}
	void StopRecording(bool) override {}
	bool StreamingActive() const override { return false; }
	bool RecordingActive() const override { return false; }
	void Update() override {}
};

} // namespace

BasicOutputHandler *CreateSimpleOutputHandler(ZIZBasic *main)
{
	return new InertOutputHandler(main);
}

BasicOutputHandler *CreateAdvancedOutputHandler(ZIZBasic *main)
{
	return new InertOutputHandler(main);
}
