#ifndef BAYEUXCPP_REPTR_H
#define BAYEUXCPP_REPTR_H

#include <new>

namespace BayeuxCpp {

// A shared handle: the object and a separately allocated share count.
// The count is a plain integer, so a handle and all its copies are copied
// and released by one thread at a time.
template <typename T> class REPtr {
public:
	REPtr() : _object(nullptr), _count(nullptr) {}

	// Takes the object; when the count cannot be had the object is deleted.
	explicit REPtr(T *object) : _object(nullptr), _count(nullptr)
	{
		if (!object)
			return;
		_count = new (std::nothrow) int(1);
		if (!_count) {
			delete object;
			return;
		}
		_object = object;
	}

	REPtr(const REPtr &other) : _object(nullptr), _count(nullptr) { take(other); }

	~REPtr() { release(); }

	REPtr &operator=(const REPtr &other)
	{
		if (this != &other && _object != other._object) {
			release();
			take(other);
		}
		return *this;
	}

	T *operator->() const { return _object; }
	T &operator*() const { return *_object; }
	T *get() const { return _object; }
	bool isEmpty() const { return _object == nullptr; }
	bool isNotEmpty() const { return _object != nullptr; }
	int count() const { return _count ? *_count : 0; }

	void release()
	{
		if (_count) {
			if (--(*_count) <= 0) {
				delete _object;
				delete _count;
			}
		}
		_object = nullptr;
		_count = nullptr;
	}

private:
	void take(const REPtr &other)
	{
		if (!other._object)
			return;
		_object = other._object;
		_count = other._count;
		++(*_count);
	}

	T *_object;
	int *_count;
};

} // namespace BayeuxCpp

#endif
