/*
 * Implements a recursive lock and a list of calls in progress, both guarded by one mutex and one
 * condition variable. Callers own their frames, and the gate keeps only pointers, so a frame must
 * stay alive until leave or retire drops it. Around a callback, releaseAll gives up the lock and
 * reacquire restores it to the same depth.
 */
#include "ClientGate.h"

#include <algorithm>

namespace BayeuxCpp {

namespace {
thread_local ClientFrame *tlsPendingFrame = nullptr;
}

ClientGate::ClientGate() : _depth(0) {}

void ClientGate::enter(ClientFrame *frame)
{
	std::lock_guard<std::mutex> guard(_mutex);
	_frames.push_back(frame);
}

void ClientGate::leave(ClientFrame *frame)
{
	std::lock_guard<std::mutex> guard(_mutex);
	auto found = std::find(_frames.begin(), _frames.end(), frame);
	// The frame may already be gone from the list, because retire clears it.
	if (found != _frames.end())
		_frames.erase(found);
	_changed.notify_all();
}

void ClientGate::lock()
{
	const std::thread::id self = std::this_thread::get_id();
	std::unique_lock<std::mutex> guard(_mutex);
	if (_depth > 0 && _owner == self) {
		_depth++;
		return;
	}
	_changed.wait(guard, [this] { return _depth == 0; });
	_owner = self;
	_depth = 1;
}

void ClientGate::unlock()
{
	std::lock_guard<std::mutex> guard(_mutex);
	if (_depth == 0 || _owner != std::this_thread::get_id())
		return;
	if (--_depth == 0) {
		_owner = std::thread::id();
		_changed.notify_all();
	}
}

unsigned int ClientGate::releaseAll()
{
	std::lock_guard<std::mutex> guard(_mutex);
	if (_depth == 0 || _owner != std::this_thread::get_id())
		return 0;
	// A thread three levels deep gets 3 back for reacquire; a result of 0 makes reacquire do
	// nothing.
	const unsigned int depth = _depth;
	_depth = 0;
	_owner = std::thread::id();
	_changed.notify_all();
	return depth;
}

void ClientGate::reacquire(unsigned int depth)
{
	if (depth == 0)
		return;
	const std::thread::id self = std::this_thread::get_id();
	std::unique_lock<std::mutex> guard(_mutex);
	_changed.wait(guard, [this] { return _depth == 0; });
	_owner = self;
	_depth = depth;
}

void ClientGate::retire()
{
	const std::thread::id self = std::this_thread::get_id();
	std::unique_lock<std::mutex> guard(_mutex);
	_changed.wait(guard, [this, self] {
		// Waiting for this thread's own frames would deadlock, since they can only leave after
		// this call returns.
		return std::none_of(_frames.begin(), _frames.end(),
				    [self](const ClientFrame *f) { return f->thread != self; });
	});
	for (ClientFrame *frame : _frames)
		frame->gone = true;
	_frames.clear();
}

ClientFrame *ClientGate::takePendingFrame(const Client *client)
{
	ClientFrame *frame = tlsPendingFrame;
	if (!frame || frame->client != client || frame->adopted)
		return nullptr;
	// Cleared so that a nested call cannot take the same frame again.
	tlsPendingFrame = nullptr;
	return frame;
}

ClientFrame *ClientGate::exchangePendingFrame(ClientFrame *frame)
{
	ClientFrame *previous = tlsPendingFrame;
	tlsPendingFrame = frame;
	return previous;
}

} // namespace BayeuxCpp
