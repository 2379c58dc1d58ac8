# SPDX-License-Identifier: BSD-3-Clause
"""The instruction lists of scripts/disasm_check.py: every mnemonic, as objdump -M intel names
it, that the project's code may hold, by the extension whose CPUID bit vouches for it.

One that is in none of these lists fails the check, so a new instruction is classified here by
hand, never guessed. The check's rules (what an encoding or an operand width adds, where each
extension may stand) are in disasm_check.py.
"""

CONDITIONS = ("o no b nb c nc ae nae e z ne nz be nbe a na s ns p np pe po l nl ge nge le nle g "
              "ng").split()

BASELINE_INTEGER = frozenset(
    """
    aaa aad aam aas adc add and arpl bound bsf bsr bswap bt btc btr bts call cbw cwde cdqe cwd
    cdq cqo clc cld cli cmc cmp cmps cmpsb cmpsw cmpsq cmpxchg cmpxchg8b cpuid daa das dec div
    enter hlt idiv imul in inc ins insb insw insd int int1 int3 into iret iretd iretq jcxz jecxz
    jrcxz jmp lahf lds lea leave les lfs lgs lss lods lodsb lodsw lodsd lodsq loop loope loopz
    loopne loopnz mov movabs movs movsb movsw movsq movsx movsxd movzx mul neg nop not or out
    outs outsb outsw outsd pop popa popad popf popfd popfq push pusha pushad pushf pushfd pushfq
    rcl rcr rdtsc ret retf retn rol ror sahf sal sar sbb scas scasb scasw scasd scasq shl shld shr
    shrd stc std sti stos stosb stosw stosd stosq sub test ud0 ud1 ud2 xadd xchg xlat xlatb xor
    endbr32 endbr64 syscall sysenter sysexit sysret wait fwait
    """.split()
    + ["j" + c for c in CONDITIONS] + ["set" + c for c in CONDITIONS]
    + ["cmov" + c for c in CONDITIONS])

BASELINE_X87 = frozenset(
    """
    f2xm1 fabs fadd faddp fbld fbstp fchs fclex fnclex fcmovb fcmove fcmovbe fcmovu fcmovnb
    fcmovne fcmovnbe fcmovnu fcom fcomp fcompp fcomi fcomip fucomi fucomip fcos fdecstp fdiv fdivp
    fdivr fdivrp ffree ffreep fiadd ficom ficomp fidiv fidivr fild fimul fincstp finit fninit fist
    fistp fisub fisubr fld fld1 fldcw fldenv fldl2e fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp
    fnop fpatan fprem fprem1 fptan frndint frstor fsave fnsave fscale fsin fsincos fsqrt fst fstcw
    fnstcw fstenv fnstenv fstp fstsw fnstsw fsub fsubp fsubr fsubrp ftst fucom fucomp fucompp fxam
    fxch fxtract fyl2x fyl2xp1
    """.split())

MMX = frozenset(
    """
    emms movd movq packssdw packsswb packuswb paddb paddw paddd paddsb paddsw paddusb paddusw pand
    pandn pcmpeqb pcmpeqw pcmpeqd pcmpgtb pcmpgtw pcmpgtd pmaddwd pmulhw pmullw por pslld psllq
    psllw psrad psraw psrld psrlq psrlw psubb psubw psubd psubsb psubsw psubusb psubusw punpckhbw
    punpckhwd punpckhdq punpcklbw punpcklwd punpckldq pxor
    """.split())

_SSE_PREDICATES = "eq lt le unord neq nlt nle ord".split()

# SSE-family instructions that touch no vector register and do no vector arithmetic.
NON_VECTOR_SSE = frozenset(
    "prefetchnta prefetcht0 prefetcht1 prefetcht2 sfence lfence mfence pause clflush movnti "
    "fxsave fxrstor fxsave64 fxrstor64".split())

SSE = frozenset(
    """
    addps addss andnps andps cmpps cmpss comiss cvtpi2ps cvtps2pi cvtsi2ss cvtss2si cvttps2pi
    cvttss2si divps divss ldmxcsr maxps maxss minps minss movaps movhlps movhps movlhps movlps
    movmskps movntps movss movups mulps mulss orps rcpps rcpss rsqrtps rsqrtss shufps sqrtps
    sqrtss stmxcsr subps subss ucomiss unpckhps unpcklps xorps pavgb pavgw pextrw pinsrw pmaxsw
    pmaxub pminsw pminub pmovmskb pmulhuw psadbw pshufw maskmovq movntq prefetchnta prefetcht0
    prefetcht1 prefetcht2 sfence fxsave fxrstor fxsave64 fxrstor64
    """.split()
    + ["cmp" + p + s for p in _SSE_PREDICATES for s in ("ps", "ss")])

SSE2 = frozenset(
    """
    addpd addsd andnpd andpd cmppd cmpsd comisd cvtdq2pd cvtdq2ps cvtpd2dq cvtpd2pi cvtpd2ps
    cvtpi2pd cvtps2dq cvtps2pd cvtsd2si cvtsd2ss cvtsi2sd cvtss2sd cvttpd2dq cvttpd2pi cvttps2dq
    cvttsd2si divpd divsd maxpd maxsd minpd minsd movapd movhpd movlpd movmskpd movsd movupd mulpd
    mulsd orpd shufpd sqrtpd sqrtsd subpd subsd ucomisd unpckhpd unpcklpd xorpd movdq2q movdqa
    movdqu movq2dq paddq pmuludq pshufd pshufhw pshuflw pslldq psrldq psubq punpckhqdq punpcklqdq
    maskmovdqu movntdq movntpd movnti clflush lfence mfence pause
    """.split()
    + ["cmp" + p + s for p in _SSE_PREDICATES for s in ("pd", "sd")])


BASELINE = BASELINE_INTEGER | BASELINE_X87 | MMX | SSE | SSE2

# Legacy-encoded instructions newer than SSE2, by the catalogue's name of the extension whose
# CPUID bit vouches for them. An extension no catalogue entry can name (AES, SHA, ...) is
# listed so that it is recognised, and fails wherever it stands.
_PCLMUL = "pclmulqdq pclmullqlqdq pclmulhqlqdq pclmullqhqdq pclmulhqhqdq"
BEYOND_SSE2 = {
    "SSE3": "addsubpd addsubps fisttp haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup "
            "monitor mwait",
    "SSSE3": "pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw "
             "pmulhrsw pshufb psignb psignw psignd",
    "SSE4.1": "blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw "
              "packusdw pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd "
              "pinsrq pmaxsb pmaxsd pmaxud pmaxuw pminsb pminsd pminud pminuw pmovsxbw pmovsxbd "
              "pmovsxbq pmovsxwd pmovsxwq pmovsxdq pmovzxbw pmovzxbd pmovzxbq pmovzxwd pmovzxwq "
              "pmovzxdq pmuldq pmulld ptest roundpd roundps roundsd roundss",
    # CRC32 is an SSE4.2 instruction: CPUID has no bit of its own for it.
    "SSE4.2": "pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq crc32",
    "POPCNT": "popcnt",
    "PCLMULQDQ": _PCLMUL,
    # Where a processor lacks them, TZCNT runs as BSF and LZCNT as BSR, silently wrong (and
    # QEMU does the same), so this check is what confines them to kernels gated on them.
    "BMI1": "tzcnt",
    "LZCNT": "lzcnt",
    "XGETBV": "xgetbv",
    "RDTSCP": "rdtscp",
    "SSE4a": "extrq insertq movntsd movntss",
    "AES": "aesenc aesenclast aesdec aesdeclast aesimc aeskeygenassist",
    "SHA": "sha1rnds4 sha1nexte sha1msg1 sha1msg2 sha256rnds2 sha256msg1 sha256msg2",
    "GFNI": "gf2p8affineqb gf2p8affineinvqb gf2p8mulb",
    "MOVBE": "movbe",
    "ADX": "adcx adox",
    "RDRAND/RDSEED": "rdrand rdseed",
    "RDPID": "rdpid",
    "CMPXCHG16B": "cmpxchg16b",
    "PREFETCHW/3DNow!": "prefetch prefetchw prefetchwt1 femms pavgusb pf2id pf2iw pfacc pfadd "
                        "pfcmpeq pfcmpge pfcmpgt pfmax pfmin pfmul pfnacc pfpnacc pfrcp pfrcpit1 "
                        "pfrcpit2 pfrsqit1 pfrsqrt pfsub pfsubr pi2fd pi2fw pmulhrw pswapd",
    "CLFLUSHOPT/CLWB": "clflushopt clwb cldemote",
    "XSAVE": "xsetbv xsave xsave64 xrstor xrstor64 xsaveopt xsaveopt64 xsavec xsavec64 "
             "xsaves xsaves64 xrstors xrstors64",
}
EXTENSION_OF = {m: ext for ext, names in BEYOND_SSE2.items() for m in names.split()}
VECTOR_EXTENSIONS = frozenset({"SSE3", "SSSE3", "SSE4.1", "SSE4.2", "PCLMULQDQ", "SSE4a", "AES",
                               "SHA", "GFNI"})

# VEX-encoded instructions on general registers: BMI needs its CPUID bit alone, no AVX and no
# OS state.
VEX_GENERAL = {m: "BMI1" for m in "andn bextr blsi blsmsk blsr".split()}
VEX_GENERAL.update({m: "BMI2" for m in "bzhi pdep pext rorx sarx shlx shrx mulx".split()})

# VEX vector instructions. Every one needs AVX (and the OS's YMM state); the integer ones on
# 256-bit registers need AVX2 as well, and a few are AVX2 at any width (Intel SDM, per
# instruction). Their names are the legacy ones with a "v" in front, or new with AVX/AVX2.
_SSE_INTEGER = ("pavgb pavgw pextrw pinsrw pmaxsw pmaxub pminsw pminub pmovmskb pmulhuw psadbw "
                "movdqa movdqu paddq pmuludq pshufd pshufhw pshuflw pslldq psrldq psubq "
                "punpckhqdq punpcklqdq maskmovdqu movntdq lddqu").split()
VEX_INTEGER = frozenset(
    [m for m in MMX if m != "emms"] + _SSE_INTEGER
    + BEYOND_SSE2["SSSE3"].split()
    + [m for m in BEYOND_SSE2["SSE4.1"].split()
       if m not in "blendpd blendps blendvpd blendvps dppd dpps extractps insertps roundpd "
                   "roundps roundsd roundss".split()]
    + BEYOND_SSE2["SSE4.2"].split()[:-1])  # not crc32
# Integer moves and the test whose 256-bit forms came with AVX itself.
VEX_INTEGER_AVX_AT_256 = frozenset("movdqa movdqu lddqu movntdq ptest".split())
_FLOAT_SSE3_SSE41 = ("addsubpd addsubps haddpd haddps hsubpd hsubps movddup movshdup movsldup "
                     "blendpd blendps blendvpd blendvps dppd dpps extractps insertps roundpd "
                     "roundps roundsd roundss").split()
_AVX_PREDICATES = ("eq lt le unord neq nlt nle ord eq_uq nge ngt false neq_oq ge gt true eq_os "
                   "lt_oq le_oq unord_s neq_us nlt_uq nle_uq ord_s eq_us nge_uq ngt_uq false_os "
                   "neq_os ge_oq gt_oq true_us").split()
VEX_FLOAT = frozenset(
    [m for m in SSE | SSE2 if m not in MMX and m not in _SSE_INTEGER and m not in NON_VECTOR_SSE
     and not m.startswith(("cvtpi", "cvtps2pi", "cvttps2pi", "cvtpd2pi", "cvttpd2pi", "movdq2q",
                           "movq2dq", "maskmovq", "movntq", "pshufw", "fx"))]
    + _FLOAT_SSE3_SSE41
    + ["cmp" + p + s for p in _AVX_PREDICATES for s in ("ps", "pd", "ss", "sd")])
VEX_AVX_NEW = frozenset("broadcastss broadcastsd broadcastf128 extractf128 insertf128 perm2f128 "
                        "permilps permilpd maskmovps maskmovpd testps testpd zeroupper zeroall "
                        "ldmxcsr stmxcsr".split())
VEX_AVX2_NEW = frozenset("pbroadcastb pbroadcastw pbroadcastd pbroadcastq broadcasti128 perm2i128 "
                         "permq permd permpd permps inserti128 extracti128 pblendd pmaskmovd "
                         "pmaskmovq psllvd psllvq psrlvd psrlvq psravd pgatherdd pgatherdq "
                         "pgatherqd pgatherqq gatherdps gatherdpd gatherqps gatherqpd".split())
VEX_CLMUL = frozenset(_PCLMUL.split())
# AVX-512. Every EVEX-encoded instruction needs AVX-512F; these lists name, by the extension that
# vouches for it beside AVX-512F, each EVEX mnemonic the project's code may hold (Intel SDM, per
# instruction). One on no 512-bit operand needs AVX-512VL as well, save the scalar ones below.
# An EVEX mnemonic in none of them fails the check, as any other unlisted instruction does.
_EVEX_BY_EXTENSION = {
    "AVX-512F":
        "vmovdqa32 vmovdqa64 vmovdqu32 vmovdqu64 vmovntdq vmovntdqa vpxord vpxorq vpord vporq vpandd "
        "vpandq vpandnd vpandnq vpternlogd vpternlogq vpaddd vpaddq vpsubd vpsubq vpmuludq vpmuldq "
        "vpmulld vextracti32x4 vextracti64x4 vinserti32x4 vinserti64x4 vshufi32x4 vshufi64x2 valignd "
        "valignq vpbroadcastd vpbroadcastq vbroadcasti32x4 vbroadcasti64x4 vpermd vpermq vpermt2d "
        "vpermt2q vpermi2d vpermi2q vpcompressd vpcompressq vpexpandd vpexpandq vprold vprolq vprord "
        "vprorq vprolvd vprolvq vprorvd vprorvq vpslld vpsllq vpsrld vpsrlq vpsrad vpsraq vpsllvd "
        "vpsllvq vpsrlvd vpsrlvq vpsravd vpsravq vpcmpd vpcmpud vpcmpq vpcmpuq vpcmpeqd vpcmpeqq "
        "vpcmpgtd vpcmpgtq vptestmd vptestmq vptestnmd vptestnmq vpminsd vpminud vpminsq vpminuq "
        "vpmaxsd vpmaxud vpmaxsq vpmaxuq vpabsd vpabsq vpunpckldq vpunpckhdq vpunpcklqdq vpunpckhqdq "
        "vpshufd vpblendmd vpblendmq vpmovqb vpmovqw vpmovqd vpmovdb vpmovdw vpmovzxbd vpmovzxbq "
        "vpmovzxwd vpmovzxwq vpmovzxdq vpmovsxbd vpmovsxbq vpmovsxwd vpmovsxwq vpmovsxdq vmovd vmovq "
        "vpextrd vpextrq vpinsrd vpinsrq",
    "AVX-512BW":
        "vmovdqu8 vmovdqu16 vpaddb vpaddw vpaddsb vpaddsw vpaddusb vpaddusw vpsubb vpsubw vpsubsb "
        "vpsubsw vpsubusb vpsubusw vpcmpb vpcmpub vpcmpw vpcmpuw vpcmpeqb vpcmpeqw vpcmpgtb vpcmpgtw "
        "vptestmb vptestmw vptestnmb vptestnmw vpminub vpminuw vpminsb vpminsw vpmaxub vpmaxuw "
        "vpmaxsb vpmaxsw vpabsb vpabsw vpshufb vpshufhw vpshuflw vpsadbw vdbpsadbw vpalignr vpslldq "
        "vpsrldq vpsllw vpsrlw vpsraw vpsllvw vpsrlvw vpsravw vpmullw vpmulhw vpmulhuw vpmulhrsw "
        "vpmaddubsw vpmaddwd vpackssdw vpacksswb vpackusdw vpackuswb vpunpcklbw vpunpckhbw "
        "vpunpcklwd vpunpckhwd vpblendmb vpblendmw vpbroadcastb vpbroadcastw vpermw vpermt2w "
        "vpermi2w vpmovwb vpmovswb vpmovuswb vpmovzxbw vpmovsxbw vpmovb2m vpmovw2m vpmovm2b vpmovm2w "
        "vpextrb vpextrw vpinsrb vpinsrw vpavgb vpavgw",
    "AVX-512VPOPCNTDQ": "vpopcntd vpopcntq",
    "VPCLMULQDQ": " ".join("v" + m for m in _PCLMUL.split()),
    # Extensions no catalogue entry can need: listed so that they are recognised, and fail.
    "AVX-512DQ":
        "vpmullq vextracti64x2 vextracti32x8 vinserti64x2 vinserti32x8 vbroadcasti64x2 "
        "vbroadcasti32x8 vpmovd2m vpmovq2m vpmovm2d vpmovm2q vxorps vxorpd vandps vandpd vorps vorpd",
    "AVX-512CD": "vpconflictd vpconflictq vplzcntd vplzcntq vpbroadcastmb2q vpbroadcastmw2d",
    "AVX-512BITALG": "vpopcntb vpopcntw vpshufbitqmb",
    "AVX-512VBMI": "vpermb vpermt2b vpermi2b vpmultishiftqb",
    "AVX-512VBMI2": "vpcompressb vpcompressw vpexpandb vpexpandw vpshldd vpshldq vpshldw vpshrdd "
                    "vpshrdq vpshrdw vpshldvd vpshldvq vpshldvw vpshrdvd vpshrdvq vpshrdvw",
    "AVX-512VNNI": "vpdpbusd vpdpbusds vpdpwssd vpdpwssds",
}
EVEX_EXTENSION_OF = {m: ext for ext, names in _EVEX_BY_EXTENSION.items() for m in names.split()}
# EVEX instructions on one element, which need no AVX-512VL on an xmm register.
EVEX_SCALAR = frozenset("vmovd vmovq vpextrb vpextrw vpextrd vpextrq vpinsrb vpinsrw vpinsrd "
                        "vpinsrq".split())
# The mask-register instructions, VEX-encoded: the 16-bit forms are AVX-512F's, the 32- and
# 64-bit ones AVX-512BW's, the 8-bit ones (and the adds and tests of 16 bits) AVX-512DQ's.
_K_OPERATIONS = "kmov kand kandn kor kxor kxnor knot kortest kshiftl kshiftr".split()
K_EXTENSION_OF = {}
K_EXTENSION_OF.update({k + "w": "AVX-512F" for k in _K_OPERATIONS})
K_EXTENSION_OF["kunpckbw"] = "AVX-512F"
K_EXTENSION_OF.update({k + t: "AVX-512BW" for k in _K_OPERATIONS + ["ktest", "kadd"] for t in "dq"})
K_EXTENSION_OF.update({"kunpckwd": "AVX-512BW", "kunpckdq": "AVX-512BW"})
K_EXTENSION_OF.update({k + "b": "AVX-512DQ" for k in _K_OPERATIONS + ["ktest", "kadd"]})
K_EXTENSION_OF.update({"ktestw": "AVX-512DQ", "kaddw": "AVX-512DQ"})
# Instructions that exist only EVEX-encoded, for a listing without the bytes (the mask-register
# ones are told by K_EXTENSION_OF).
EVEX_ONLY = frozenset("""
    valignd valignq vbroadcasti32x4 vbroadcasti32x8 vbroadcasti64x2 vbroadcasti64x4 vdbpsadbw
    vextracti32x4 vextracti32x8 vextracti64x2 vextracti64x4 vinserti32x4 vinserti32x8
    vinserti64x2 vinserti64x4 vmovdqa32 vmovdqa64 vmovdqu16 vmovdqu32 vmovdqu64 vmovdqu8 vpabsq
    vpandd vpandnd vpandnq vpandq vpblendmb vpblendmd vpblendmq vpblendmw vpbroadcastmb2q
    vpbroadcastmw2d vpcmpb vpcmpd vpcmpq vpcmpub vpcmpud vpcmpuq vpcmpuw vpcmpw vpcompressb
    vpcompressd vpcompressq vpcompressw vpconflictd vpconflictq vpdpbusd vpdpbusds vpdpwssd
    vpdpwssds vpermb vpermi2b vpermi2d vpermi2q vpermi2w vpermt2b vpermt2d vpermt2q vpermt2w
    vpermw vpexpandb vpexpandd vpexpandq vpexpandw vplzcntd vplzcntq vpmaxsq vpmaxuq vpminsq
    vpminuq vpmovb2m vpmovd2m vpmovdb vpmovdw vpmovm2b vpmovm2d vpmovm2q vpmovm2w vpmovq2m
    vpmovqb vpmovqd vpmovqw vpmovswb vpmovuswb vpmovw2m vpmovwb vpmullq vpmultishiftqb vpopcntb
    vpopcntd vpopcntq vpopcntw vpord vporq vprold vprolq vprolvd vprolvq vprord vprorq vprorvd
    vprorvq vpshldd vpshldq vpshldvd vpshldvq vpshldvw vpshldw vpshrdd vpshrdq vpshrdvd
    vpshrdvq vpshrdvw vpshrdw vpshufbitqmb vpsllvw vpsraq vpsravq vpsravw vpsrlvw vpternlogd
    vpternlogq vptestmb vptestmd vptestmq vptestmw vptestnmb vptestnmd vptestnmq vptestnmw
    vpxord vpxorq vshufi32x4 vshufi64x2
    """.split())

# Prefixes objdump writes in front of a mnemonic.
PREFIXES = frozenset(
    "rep repz repe repnz repne lock cs ds es ss fs gs data16 data32 addr16 addr32 notrack bnd "
    "xacquire xrelease".split())
