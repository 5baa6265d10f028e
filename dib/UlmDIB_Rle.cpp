// Run-length codecs of BMP data: BI_RLE8 / BI_RLE4 expanded into plain rows and plain rows
// compressed. The encoders write rows bottom-up, an end of line after every row, one end of
// bitmap at the end, and never a delta.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dib/UlmDIB_Convert.h"
#include "dib/UlmDIB_ConvertMemory.h"

namespace {

// Both the bit count and the compression must match, so for example a plain 8-bit picture passed
// to the RLE8 decoder is refused before any decoder or memory exists.
void RequireFormat(const DIBInfos& Source, int BitCount, DWORD Compression, const char* Name) {
  if (Source.Header.biBitCount != BitCount || Source.Header.biCompression != Compression)
    throw EUlmDIBBadDIBType(std::string(Name) + ": Invalid Bitcount & Compression Combination");
}

// ---------------------------------------------------------------------------------------
// Decoding

class TRleDecoder {
public:
  // Reads the geometry once. A negative, top-down height counts by its size, so rows are counted
  // the same either way. A missing Bits pointer or a negative ImageSize leaves a data size of 0,
  // so Decode reads nothing. A 4-bit width of 5 gives a Bound_ of 6.
  TRleDecoder(const DIBInfos& Source, int BitCount, const char* Name)
      : Source_(Source), BitCount_(BitCount), Name_(Name) {
    Width_ = Source.Header.biWidth;
    Height_ = std::abs(static_cast<std::int64_t>(Source.Header.biHeight));
    Stride_ = UlmRowBytes(Width_, BitCount);
    // A run may fill the padding nibble of an odd-width 4-bit row.
    Bound_ = BitCount == 8 ? Width_ : (Width_ + 1) / 2 * 2;
    Size_ = Source.Bits ? std::max<std::int32_t>(Source.ImageSize, 0) : 0;
    Data_ = static_cast<const std::uint8_t*>(Source.Bits);
  }

  void Run(DIBInfos& Result, bool UseFMO) {
    // A zero or negative width or height fails before any output memory is asked for.
    if (Width_ <= 0 || Height_ <= 0) throw EUlmDIBInvalidDIB(std::string(Name_) + ": Invalid Image Size");
    // Nothing bounds a run-length picture's size but its header: past 64 bits GetMemory
    // refuses it like any size beyond its cap.
    TConvertMemory out(CheckedMulAdd(Stride_, Height_).value_or(-1), UseFMO);
    Out_ = out.Data();
    Decode();
    // The result record is filled only after Decode returns, so a failed check leaves Result as it
    // was. The source's header fields are kept except the bit count, the compression (now BI_RGB)
    // and the image size (now 0).
    DIBInfos r = Source_;
    out.HandTo(r);
    r.Header.biBitCount = static_cast<WORD>(BitCount_);
    r.Header.biCompression = BI_RGB;
    r.Header.biSizeImage = 0;
    Result = r;
  }

private:
  // The checks are numbered 1 to 4 for 8-bit data and 5 to 8 for 4-bit data:
  // 1 end of line, 2 delta, 3 absolute run, 4 encoded run.
  [[noreturn]] void Fail(int Check) const {
    // For example, check 3 on 4-bit data is reported as number 7.
    const int number = Check + (BitCount_ == 4 ? 4 : 0);
    throw EUlmDIBInvalidDIB(std::string(Name_) + ": Bad RLE Data " + std::to_string(number));
  }

  bool Available(std::int64_t Count) const { return Pos_ + Count <= Size_; }

  // Row Y_ lies Y_ * Stride_ bytes into the output. In a 4-bit row an even X sets the high nibble
  // and clears the low one, while an odd X ORs into the low nibble. So within a byte the even
  // pixel must be written first.
  void Put(std::int64_t X, std::uint8_t Value) {
    std::uint8_t* row = Out_ + Y_ * Stride_;
    if (BitCount_ == 8) {
      row[X] = Value;
    } else if (X % 2 == 0) {
      row[X / 2] = static_cast<std::uint8_t>(Value << 4);
    } else {
      row[X / 2] |= Value & 0x0F;
    }
  }

  void Decode() {
    // Data that ends without an end of bitmap keeps what was decoded, as if it had come;
    // a code whose operands are cut off fails with that code's check.
    while (Available(2)) {
      // Each code is two bytes. A nonzero first byte is the count of an encoded run. A zero first
      // byte makes the second byte an escape: 0 is end of line, 1 end of bitmap, 2 a delta, and 3
      // or more an absolute run of that many pixels.
      const std::uint8_t n = Data_[Pos_];
      const std::uint8_t v = Data_[Pos_ + 1];
      Pos_ += 2;
      if (n >= 1) {
        EncodedRun(n, v);
      } else if (v == 0) {
        X_ = 0;
        // Y_ may reach Height_, because the encoders write an end of line after the last row too;
        // a run at that row then fails its own check.
        if (++Y_ > Height_) Fail(1);
      } else if (v == 1) {
        // End of bitmap stops decoding even when data is left over.
        return;
      } else if (v == 2) {
        if (!Available(2)) Fail(2);
        X_ += Data_[Pos_];
        Y_ += Data_[Pos_ + 1];
        Pos_ += 2;
        // Delta offsets are unsigned bytes, so X_ and Y_ only grow. X_ may land exactly on Bound_,
        // but any run from there fails.
        if (X_ > Bound_ || Y_ > Height_) Fail(2);
      } else {
        AbsoluteRun(v);
      }
    }
  }

  // In 4-bit data the run alternates the value's high and low nibble, starting again from its own
  // first pixel: 3 pixels of 0x12 give 1, 2, 1.
  void EncodedRun(int Count, std::uint8_t Value) {
    if (X_ + Count > Bound_ || Y_ >= Height_) Fail(4);
    for (int i = 0; i < Count; ++i) {
      const std::uint8_t pixel = BitCount_ == 8 ? Value : (i % 2 == 0 ? Value >> 4 : Value & 0x0F);
      Put(X_ + i, pixel);
    }
    X_ += Count;
  }

  void AbsoluteRun(int Count) {
    // At 4 bits two pixels share a byte, so 5 pixels take 3 bytes of data.
    const std::int64_t bytes = BitCount_ == 8 ? Count : (Count + 1) / 2;
    if (X_ + Count > Bound_ || Y_ >= Height_ || !Available(bytes)) Fail(3);
    const std::uint8_t* p = Data_ + Pos_;
    for (int i = 0; i < Count; ++i) {
      const std::uint8_t pixel = BitCount_ == 8 ? p[i] : (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F);
      Put(X_ + i, pixel);
    }
    X_ += Count;
    // The codes continue at the next even byte offset.
    const std::int64_t skip = BitCount_ == 8 ? (Count + 1) / 2 * 2 : (Count + 3) / 4 * 2;
    // The skip rounds up to a whole 16-bit word: 3 pixels at 8 bits skip 4 bytes, and 5 pixels at
    // 4 bits also skip 4. Clamping to Size_ keeps Pos_ within the data, so a final run whose
    // padding byte is cut off still counts.
    Pos_ = std::min<std::int64_t>(Pos_ + skip, Size_);
  }

  const DIBInfos& Source_;
  int BitCount_;
  const char* Name_;
  std::int64_t Width_ = 0, Height_ = 0, Stride_ = 0, Bound_ = 0, Size_ = 0;
  const std::uint8_t* Data_ = nullptr;
  std::uint8_t* Out_ = nullptr;
  // Pos_ is the read offset into Data_; X_ and Y_ are the next pixel's column and row. Rows are
  // filled in the order the codes give them, starting at the buffer's first row.
  std::int64_t Pos_ = 0, X_ = 0, Y_ = 0;
};

// ---------------------------------------------------------------------------------------
// Encoding

class TRleEncoder {
public:
  // Limit_ caps a code's units at what its count byte can hold: 255 bytes at 8 bits, or 127 bytes
  // at 4 bits, whose 254 pixels still fit. Units_ counts the bytes of a row that carry pixels, so
  // row padding is never encoded.
  TRleEncoder(const DIBInfos& Source, int BitCount, const char* Name)
      : Source_(Source), BitCount_(BitCount), Name_(Name) {
    Geometry_ = PlainGeometry(Source, Name);
    Limit_ = BitCount == 8 ? 255 : 127;
    Units_ = BitCount == 8 ? Geometry_.Width : (Geometry_.Width + 1) / 2;
    // The compressed data must be smaller than the plain rows, so their size bounds the scratch.
    Scratch_.resize(static_cast<std::size_t>(Geometry_.Stride * Geometry_.Height));
  }

  void Run(DIBInfos& Result, bool UseFMO) {
    const auto* bits = static_cast<const std::uint8_t*>(Source_.Bits);
    // Rows are taken bottom row first however the source is stored, so the output is always
    // bottom-up and its height is written as positive.
    const bool bottomUp = Source_.Header.biHeight > 0;
    for (std::int64_t i = 0; i < Geometry_.Height; ++i) {
      const std::int64_t row = bottomUp ? i : Geometry_.Height - 1 - i;
      EncodeRow(bits + row * Geometry_.Stride);
    }
    WriteEndOfBitmap();

    // The output memory is exactly the number of bytes written, and biSizeImage records that
    // count.
    TConvertMemory out(Written_, UseFMO);
    std::memcpy(out.Data(), Scratch_.data(), static_cast<std::size_t>(Written_));
    DIBInfos r = Source_;
    out.HandTo(r);
    r.Header.biSizeImage = static_cast<DWORD>(Written_);
    r.Header.biBitCount = static_cast<WORD>(BitCount_);
    r.Header.biCompression = BitCount_ == 8 ? BI_RLE8 : BI_RLE4;
    r.Header.biHeight = static_cast<LONG>(Geometry_.Height);
    Result = r;
  }

private:
  enum class TPending { None, Single, Run, Literal };

  // Each row starts with nothing pending and a pixel tally of 0, so no run or literal crosses an
  // end of line.
  void EncodeRow(const std::uint8_t* Row) {
    Tally_ = 0;
    State_ = TPending::None;
    for (std::int64_t i = 0; i < Units_; ++i) Take(Row[i]);
    switch (State_) {
      case TPending::None: break;
      case TPending::Single: WriteEncoded(Literal_[0], 1); break;
      case TPending::Run: WriteEncoded(RunValue_, RunCount_); break;
      case TPending::Literal: WriteAbsolute(); break;
    }
    WriteEndOfLine();
  }

  // A single unit followed by an equal one starts a run of 2; followed by a different one, it
  // starts a literal of 2. A literal that meets its last unit again gives that unit to a new run,
  // so 1 2 3 3 writes 1 and 2, then a run of two 3s. A full run or literal is written out, and the
  // incoming unit starts a new single.
  void Take(std::uint8_t U) {
    switch (State_) {
      case TPending::None:
        StartSingle(U);
        break;
      case TPending::Single:
        if (U == Literal_[0]) {
          StartRun(U, 2);
        } else {
          Literal_[LiteralCount_++] = U;
          State_ = TPending::Literal;
        }
        break;
      case TPending::Run:
        if (U == RunValue_ && RunCount_ < Limit_) {
          ++RunCount_;
        } else {
          WriteEncoded(RunValue_, RunCount_);
          StartSingle(U);
        }
        break;
      case TPending::Literal: {
        const std::uint8_t last = Literal_[LiteralCount_ - 1];
        if (U == last) {
          // A literal always holds two or more units here, so at least one remains for
          // WriteAbsolute's assert.
          --LiteralCount_;
          WriteAbsolute();
          StartRun(U, 2);
        } else if (LiteralCount_ < Limit_) {
          Literal_[LiteralCount_++] = U;
        } else {
          WriteAbsolute();
          StartSingle(U);
        }
        break;
      }
    }
  }

  void StartSingle(std::uint8_t U) {
    Literal_[0] = U;
    LiteralCount_ = 1;
    State_ = TPending::Single;
  }

  void StartRun(std::uint8_t U, int Count) {
    RunValue_ = U;
    RunCount_ = Count;
    State_ = TPending::Run;
  }

  std::int64_t RemainingBytes() const { return static_cast<std::int64_t>(Scratch_.size()) - Written_; }

  void Require(std::int64_t Room) const {
    if (RemainingBytes() < Room) throw EUlmDIBCompressionFailed(std::string(Name_) + ": Compression Failed");
  }

  void Put(std::uint8_t B) { Scratch_[static_cast<std::size_t>(Written_++)] = B; }

  // 4-bit codes count pixels, never more than the row has left.
  std::uint8_t PixelCount(int Units) {
    // At 4 bits each unit is two pixels, but the last byte of an odd-width row holds only one.
    // With width 5, a 3-byte run gives min(6, 5 - 0) = 5 pixels.
    const std::int64_t count = std::min<std::int64_t>(2 * Units, Geometry_.Width - Tally_);
    Tally_ += count;
    return static_cast<std::uint8_t>(count);
  }

  void WriteEncoded(std::uint8_t Value, int Count) {
    // Six bytes cover this code plus an end of line and an end of bitmap, so once a code is
    // accepted the closing codes always fit.
    Require(6);
    Put(BitCount_ == 8 ? static_cast<std::uint8_t>(Count) : PixelCount(Count));
    Put(Value);
  }

  void WriteAbsolute() {
    const int n = LiteralCount_;
    UlmDIBAssert(n >= 1, BitCount_ == 8 ? "Convert8BitRGBTo8BitRLE: WriteAbsolute Error"
                                  : "Convert4BitRGBTo4BitRLE: WriteAbsolute Error");
    // Room for the two header bytes, the data padded to an even length, and the four bytes of
    // closing codes.
    Require((n + 1) / 2 * 2 + 6);
    // An absolute run holds at least three pixels; shorter literals go out as runs.
    if ((BitCount_ == 8 && n <= 2) || (BitCount_ == 4 && n == 1)) {
      for (int i = 0; i < n; ++i) WriteEncoded(Literal_[i], 1);
      return;
    }
    Put(0);
    Put(BitCount_ == 8 ? static_cast<std::uint8_t>(n) : PixelCount(n));
    for (int i = 0; i < n; ++i) Put(Literal_[i]);
    // Pads the data to an even byte count, matching the skip the decoder makes after an absolute
    // run.
    if (n % 2 == 1) Put(0);
  }

  void WriteEndOfLine() {
    Require(4);
    Put(0);
    Put(0);
  }

  void WriteEndOfBitmap() {
    Require(2);
    Put(0);
    Put(1);
  }

  const DIBInfos& Source_;
  int BitCount_;
  const char* Name_;
  TPlainGeometry Geometry_{};
  int Limit_ = 0;
  std::int64_t Units_ = 0;
  std::vector<std::uint8_t> Scratch_;
  std::int64_t Written_ = 0;
  std::int64_t Tally_ = 0;
  TPending State_ = TPending::None;
  // Holds at most Limit_ units, which never exceeds 255.
  std::uint8_t Literal_[255]{};
  int LiteralCount_ = 0;
  std::uint8_t RunValue_ = 0;
  int RunCount_ = 0;
};

}  // namespace

// Each entry point checks the format first and passes any exception, from the check or the codec,
// to RethrowAsClassLibraryError.
void Convert8BitRLETo8BitRGB(const DIBInfos& Source, DIBInfos& Result, bool UseFMO) try {
  constexpr const char* name = "Convert8BitRLETo8BitRGB";
  RequireFormat(Source, 8, BI_RLE8, name);
  TRleDecoder(Source, 8, name).Run(Result, UseFMO);
} catch (...) {
  RethrowAsClassLibraryError();
}

void Convert4BitRLETo4BitRGB(const DIBInfos& Source, DIBInfos& Result, bool UseFMO) try {
  constexpr const char* name = "Convert4BitRLETo4BitRGB";
  RequireFormat(Source, 4, BI_RLE4, name);
  TRleDecoder(Source, 4, name).Run(Result, UseFMO);
} catch (...) {
  RethrowAsClassLibraryError();
}

void Convert8BitRGBTo8BitRLE(const DIBInfos& Source, DIBInfos& Result, bool UseFMO) try {
  constexpr const char* name = "Convert8BitRGBTo8BitRLE";
  RequireFormat(Source, 8, BI_RGB, name);
  TRleEncoder(Source, 8, name).Run(Result, UseFMO);
} catch (...) {
  RethrowAsClassLibraryError();
}

void Convert4BitRGBTo4BitRLE(const DIBInfos& Source, DIBInfos& Result, bool UseFMO) try {
  constexpr const char* name = "Convert4BitRGBTo4BitRLE";
  RequireFormat(Source, 4, BI_RGB, name);
  TRleEncoder(Source, 4, name).Run(Result, UseFMO);
} catch (...) {
  RethrowAsClassLibraryError();
}
