/*
 * A template map whose entries are nodes in a ring closed by a head without key or value. findNode
 * serves set and remove: set overwrites the value of an entry it finds and appends otherwise, so
 * keys stay unique as long as direct callers of append check first. The cost of a lookup grows
 * with the number of entries. Node pointers stay valid until their entry is removed or the map is
 * cleared or assigned to.
 */
#ifndef BAYEUXCPP_REMAP_H
#define BAYEUXCPP_REMAP_H

#include <new>

namespace BayeuxCpp {

// An ordered map on a circular list: keys are unique and keep the order in
// which they were first inserted; lookups walk the entries from the first.
template <typename K, typename V> class REMap {
public:
	struct Links {
		Links *next;
		Links *previous;
	};
	struct Node : Links {
		K key;
		V value;
		Node(const K &k, const V &v) : key(k), value(v)
		{
			this->next = nullptr;
			this->previous = nullptr;
		}
	};

	class Iterator {
	public:
		Iterator(Links *at) : _at(at) {}
		// The key is writable through this; changing it could make it equal to another entry's
		// key.
		Node *operator->() const { return static_cast<Node *>(_at); }
		Node &operator*() const { return *static_cast<Node *>(_at); }
		Iterator &operator++()
		{
			_at = _at->next;
			return *this;
		}
		bool operator!=(const Iterator &other) const { return _at != other._at; }

	private:
		Links *_at;
	};

	static Node *newNode(const K &key, const V &value) { return new (std::nothrow) Node(key, value); }
	static void deleteNode(Node *node)
	{
		if (node)
			delete node;
	}

	REMap() : _head(makeHead()) {}
	REMap(const REMap &other) : REMap() { appendAll(other); }
	virtual ~REMap()
	{
		clear();
		delete _head;
	}

	REMap &operator=(const REMap &other)
	{
		// Assigning a map to itself would otherwise clear the entries it is about to copy.
		if (this != &other) {
			clear();
			appendAll(other);
		}
		return *this;
	}

	Iterator begin() const { return Iterator(_head->next); }
	Iterator end() const { return Iterator(_head); }

	bool isEmpty() const { return _head->next == _head; }
	bool isNotEmpty() const { return !isEmpty(); }

	unsigned int count() const
	{
		unsigned int n = 0;
		for (Links *l = _head->next; l != _head; l = l->next)
			n++;
		return n;
	}

	// Key may be any type that K can be compared with by ==.
	template <typename Key> Node *findNode(const Key &key) const
	{
		for (Links *l = _head->next; l != _head; l = l->next) {
			if (static_cast<Node *>(l)->key == key)
				return static_cast<Node *>(l);
		}
		return nullptr;
	}

	// Appends a new entry; the caller has made sure the key is absent.
	Node *append(const K &key, const V &value)
	{
		Node *node = newNode(key, value);
		if (!node)
			return nullptr;
		node->next = _head;
		node->previous = _head->previous;
		// Uses the old _head->previous, so it must come before that link is changed.
		_head->previous->next = node;
		_head->previous = node;
		return node;
	}

	bool set(const K &key, const V &value)
	{
		Node *node = findNode(key);
		if (node) {
			// The entry keeps its place: setting a again in a, b leaves the order a, b. Removing a
			// and setting it anew gives b, a.
			node->value = value;
			return true;
		}
		return append(key, value) != nullptr;
	}

	template <typename Key> bool remove(const Key &key)
	{
		Node *node = findNode(key);
		if (!node)
			return false;
		node->previous->next = node->next;
		node->next->previous = node->previous;
		deleteNode(node);
		return true;
	}

	void clear()
	{
		Links *l = _head->next;
		while (l != _head) {
			// Taken before the node is deleted along with its links.
			Links *next = l->next;
			deleteNode(static_cast<Node *>(l));
			l = next;
		}
		_head->next = _head;
		_head->previous = _head;
	}

protected:
	void appendAll(const REMap &other)
	{
		// No lookup is needed: the source's keys are unique, and both callers start with an empty
		// map.
		for (Links *l = other._head->next; l != other._head; l = l->next)
			append(static_cast<Node *>(l)->key, static_cast<Node *>(l)->value);
	}

private:
	static Links *makeHead()
	{
		Links *head = new Links;
		head->next = head;
		head->previous = head;
		return head;
	}

	Links *_head;
};

} // namespace BayeuxCpp

#endif
