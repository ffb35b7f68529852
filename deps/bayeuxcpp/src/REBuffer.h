#ifndef BAYEUXCPP_REBUFFER_H
#define BAYEUXCPP_REBUFFER_H

// An owned byte block. No lock: a buffer is used by one thread at a time.

namespace BayeuxCpp {

class REBuffer {
public:
	REBuffer();
	// A block of that size with unset content; empty for 0 or a failed allocation.
	explicit REBuffer(unsigned int size);
	// A copy of the bytes; empty for null data, size 0 or a failed allocation.
	REBuffer(const void *data, unsigned int size);
	REBuffer(const REBuffer &other);
	virtual ~REBuffer();

	void *buffer() const { return _buff; }
	unsigned int size() const { return _size; }

	bool isEqualToBuffer(const REBuffer &other) const;
	bool resize(unsigned int newSize, bool isCopyPrevious);
	void clear();
	bool set(const void *data, unsigned int size);
	bool append(const void *data, unsigned int size);
	bool append(const REBuffer &other);

	REBuffer &operator+=(const REBuffer &other);
	REBuffer &operator=(const REBuffer &other);

	static void *defaultMalloc(unsigned int size);
	static void defaultFree(void *memory);

protected:
	virtual void *mallocNewMemory(unsigned int size);
	virtual void freeMemory(void *memory);

	void *_buff;
	unsigned int _size;
};

// A buffer over borrowed memory: the release function gets the memory back
// once, when the buffer first gives it up; later blocks are the buffer's own.
class REBufferNoCopy : public REBuffer {
public:
	typedef void (*ReleaseFunction)(void *memory);

	REBufferNoCopy(const void *data, unsigned int size, ReleaseFunction release);
	virtual ~REBufferNoCopy();

protected:
	virtual void freeMemory(void *memory);

private:
	ReleaseFunction _release;
	bool _isBorrowed;
};

} // namespace BayeuxCpp

#endif
