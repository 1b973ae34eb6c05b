#pragma once
// The element tree of one spectrum's header (everything before its binary arrays),
// built in one pass over the text without copying it.
//
// Opening a run reads the header of every spectrum, and a general XML DOM spent most
// of that time building what the reader never asks for. This tree keeps elements and
// attributes as views into the caller's text (which must outlive the tree), decodes
// an attribute value only when it holds an entity reference or a white-space
// character that XML normalises, and offers the few navigation calls the reader
// uses, under the same names as the DOM it stands in for, so one parsing routine
// serves both. UTF-8 text only: other encodings go through the general DOM.
//
// Not accepted (Parse fails with the reason): document type declarations, unclosed
// or mismatched elements, a second root element, nesting deeper than 64.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::data {

class HeaderTree {
 public:
  static constexpr uint32_t kNone = ~uint32_t{0};

  struct Element {
    std::string_view name;
    uint32_t first_attribute = 0;
    uint32_t attribute_end = 0;
    uint32_t first_child = kNone;
    uint32_t next_sibling = kNone;
  };
  struct Attr {
    std::string_view name;
    std::string_view value;
  };

  class Attribute {
   public:
    Attribute() = default;
    Attribute(const HeaderTree* tree, uint32_t index, uint32_t end) : tree_(tree), index_(index), end_(end) {}
    explicit operator bool() const { return tree_ != nullptr; }
    std::string_view name() const { return tree_ ? tree_->attributes_[index_].name : std::string_view(); }
    std::string_view value() const { return tree_ ? tree_->attributes_[index_].value : std::string_view(); }
    std::string_view as_string() const { return value(); }
    unsigned long long as_ullong() const;
    Attribute next_attribute() const {
      return tree_ && index_ + 1 < end_ ? Attribute(tree_, index_ + 1, end_) : Attribute();
    }

   private:
    const HeaderTree* tree_ = nullptr;
    uint32_t index_ = 0;
    uint32_t end_ = 0;
  };

  class Node;
  // The children of a node, optionally only those of one name.
  class Children {
   public:
    class iterator {
     public:
      iterator(const HeaderTree* tree, uint32_t index, std::string_view name) : tree_(tree), index_(index), name_(name) {
        Skip();
      }
      Node operator*() const { return Node(tree_, index_); }
      iterator& operator++() {
        index_ = tree_->elements_[index_].next_sibling;
        Skip();
        return *this;
      }
      bool operator!=(const iterator& other) const { return index_ != other.index_; }

     private:
      void Skip() {
        while (index_ != kNone && !name_.empty() && tree_->elements_[index_].name != name_) {
          index_ = tree_->elements_[index_].next_sibling;
        }
      }
      const HeaderTree* tree_;
      uint32_t index_;
      std::string_view name_;
    };
    Children(const HeaderTree* tree, uint32_t first, std::string_view name) : tree_(tree), first_(first), name_(name) {}
    iterator begin() const { return iterator(tree_, first_, name_); }
    iterator end() const { return iterator(tree_, kNone, name_); }

   private:
    const HeaderTree* tree_;
    uint32_t first_;
    std::string_view name_;
  };

  class Node {
   public:
    Node() = default;
    Node(const HeaderTree* tree, uint32_t index) : tree_(tree), index_(index) {}
    explicit operator bool() const { return tree_ != nullptr && index_ != kNone; }
    std::string_view name() const { return *this ? Get().name : std::string_view(); }
    Node child(std::string_view name) const {
      if (!*this) return {};
      for (Node c : children(name)) return c;
      return {};
    }
    Children children(std::string_view name = {}) const {
      return Children(tree_, *this ? Get().first_child : kNone, name);
    }
    Attribute attribute(std::string_view name) const {
      if (!*this) return {};
      for (uint32_t a = Get().first_attribute; a < Get().attribute_end; ++a) {
        if (tree_->attributes_[a].name == name) return Attribute(tree_, a, Get().attribute_end);
      }
      return {};
    }
    Attribute first_attribute() const {
      if (!*this || Get().first_attribute == Get().attribute_end) return {};
      return Attribute(tree_, Get().first_attribute, Get().attribute_end);
    }

   private:
    const Element& Get() const { return tree_->elements_[index_]; }
    const HeaderTree* tree_ = nullptr;
    uint32_t index_ = kNone;
  };

  // Parses `text`, one root element with its descendants; on failure returns false
  // and says why in `error`. The tree may be reused: Parse clears it first.
  bool Parse(std::string_view text, std::string& error);
  // The root element, empty before a successful Parse.
  Node Root() const { return elements_.empty() ? Node() : Node(this, 0); }
  Node child(std::string_view name) const {
    Node root = Root();
    return root && root.name() == name ? root : Node();
  }

 private:
  std::vector<Element> elements_;
  std::vector<Attr> attributes_;
  std::deque<std::string> decoded_;  // attribute values that needed decoding
};

}  // namespace velmora::data
