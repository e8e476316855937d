// Tagged fragments: storing client objects in a bit stream without the stream knowing their
// class.
//
// An object that implements WithFragments describes itself as a list of named fragments, each a
// name and a block of bytes, and is rebuilt from such a list. The process-wide factory maps
// fragment names to creator functions: ReadDataType lets it create the object from the first
// fragment whose name it knows and hands that fragment and every later one to the object. The
// fragment names thus double as type tags, and an object may carry fragments for several
// readers.
//
//   struct Point : orv::WithFragments {
//     int x = 0;
//     void AddFragment(orv::Fragment& f) override {
//       if (f.name == orv::strptr("point")) { unsigned v; f.data.Get32(v); x = int(v); }
//     }
//     void GetFragments(orv::TAry<orv::Fragment>& out) override {
//       orv::Fragment* f = out.AddNew();
//       f->name = "point";
//       f->data.Put32(unsigned(x));
//     }
//   };
//   orv::GetWithFragmentsFactory()->Register([]() -> orv::WithFragments* { return new Point; },
//                                            "point");
//   orv::WriteDataType(&p, stream);
//   ...
//   orv::WithFragments* back = orv::ReadDataType(stream);   // a new Point, or null
//
// The stored form (every integer 32 bits in the library's bit order, at the stream's cursor, no
// alignment): records {L: name length in bytes; the name's L bytes; N: data length in bytes;
// the N data bytes}, repeated; one L = 0 ends the object. A null object is L = 0 alone.
#ifndef ORV_CORE_FRAGMENTS_H
#define ORV_CORE_FRAGMENTS_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>

namespace orv {

// One named block of bytes. The data stream holds the fragment's bytes: a writer puts them at
// its cursor (the stored length is the whole bytes before the cursor); a fragment read from a
// stream comes in ReadMode with all its bytes readable from its first bit (such a fragment,
// kept and handed back by GetFragments, is stored with all its bytes again).
struct ORV_API Fragment {
  cstring name;
  MemBitStream data;

  // An empty name and an empty data stream with a small buffer that grows as it is written.
  Fragment();
};

// The interface of a storable object.
class ORV_API WithFragments {
 public:
  // The name of the object's kind, for the object's own diagnostics; never called by the
  // library. Null unless overridden.
  virtual char const* GetFragmentsKind() const;
  // Receives one fragment read from a stream: its data stream is at its first bit, in ReadMode,
  // with all its bits readable. The fragment record is reused for the next fragment, so the
  // object copies what it keeps.
  virtual void AddFragment(Fragment& fragment) = 0;
  // Appends the object's fragments to an empty list.
  virtual void GetFragments(TAry<Fragment>& fragments) = 0;
  virtual ~WithFragments();
};

// Makes a new object (owned by the caller), or returns null.
using FragmentCreator = WithFragments* (*)();

// The process-wide map from fragment names (case-sensitive) to creators.
class ORV_API WithFragmentsFactory {
 public:
  // Calls the creator registered for name and returns its result; null when the name is not
  // registered.
  virtual WithFragments* Create(strptr const& name) = 0;
  // Whether a creator is registered for name.
  virtual bool Exists(strptr const& name) = 0;
  // Registers creator for name and returns true; when name is already registered the first
  // creator stays and the result is false.
  virtual bool Register(FragmentCreator creator, strptr const& name) = 0;
  virtual ~WithFragmentsFactory();
};

// The process-wide factory, created empty on the first call. The core cleanup chain deletes
// it (a later call creates a new, empty one), and so does the exit list when the chain was not
// run. No lock: register creators and make the first call on one thread before other threads
// use the factory.
ORV_API WithFragmentsFactory* GetWithFragmentsFactory();

// Writes obj in the stored form: null gives 32 zero bits; otherwise the records of the
// fragments obj->GetFragments lists, in list order up to the first fragment with an empty name,
// then L = 0. Stream errors (BitStreamX) pass through.
ORV_API void WriteDataType(WithFragments* obj, BitStream& s);

// Reads records up to L = 0. Fragments before the first one whose name the factory knows are
// skipped; that one creates the object, which then receives it and every later fragment,
// whatever its name. Returns the object (owned by the caller), or null when no name was known
// (the whole record list is consumed either way). A name or data length larger than what the
// stream can still hold (when its limit is known, or than an int bit position can address)
// throws ErrorX "ReadString: invalid string length" or "ReadDataType: invalid fragment length";
// a stream that ends early throws its Underflow error. When an exception passes, an object
// already created is deleted first.
ORV_API WithFragments* ReadDataType(BitStream& s);

// The 32-bit string form: a 32-bit length, then each byte, zero bytes included.
ORV_API void WriteString(strptr str, BitStream& s);
// Reads the 32-bit string form: all L bytes are consumed; the result holds the bytes before the
// first zero byte (all L when there is none). A length larger than what the stream can still
// hold (when known) throws ErrorX "ReadString: invalid string length"; long strings are read in
// steps, so a corrupt length in an open-ended stream fails at the stream's end.
ORV_API cstring ReadString(BitStream& s);

}  // namespace orv

#endif  // ORV_CORE_FRAGMENTS_H
