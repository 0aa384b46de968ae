! Prints a table of formatted output made by the Fortran run time, used as the
! oracle for the C++ formatter's tests (fortran_format_golden.txt beside it).
!
! Each case is a header line followed by the records the write produced:
!   @@<TAB>format<TAB>items
! format is the format text, or * for list-directed output; items are blank
! separated: i4:decimal, i8:decimal, r4:8 hex digits, r8:16 hex digits (the
! IEEE bit pattern), l:T or l:F, c:"text".
!
! Regenerate (only when cases are added):
!   gfortran -O0 -o /tmp/fortran_format_golden fortran_format_golden.f90
!   /tmp/fortran_format_golden > fortran_format_golden.txt
program fortran_format_golden
  use, intrinsic :: iso_fortran_env, only: int32, int64, real32, real64
  use, intrinsic :: ieee_arithmetic
  implicit none

  character(len=16), parameter :: r8_formats(*) = [character(len=16) :: &
       '(F10.3)', '(F6.1)', '(F5.0)', '(F3.2)', '(F12.6)', '(F8.4)', '(F4.1)', &
       '(E12.4)', '(E10.4)', '(E9.2)', '(E14.6)', '(E11.5)', '(E16.9)', '(E12.4E3)', &
       '(E10.3E1)', '(D12.4)', '(1PE12.4)', '(1PE10.3)', '(1PE9.2)', '(1PE11.5)', &
       '(1PE12.5)', '(2PE12.4)', '(-1PE12.4)', '(G12.4)', '(G10.3)', '(G12.6)', &
       '(G14.5)', '(G16.8)', '(G10.4)', '(1PG12.4)', '(G12.4E3)', '(1PF10.3)', &
       '(-2PF10.3)', '(SP,F9.3)', '(SP,E12.4)']
  character(len=16), parameter :: r4_formats(*) = [character(len=16) :: &
       '(F12.8)', '(F10.3)', '(E14.7)', '(E12.4)', '(1PE11.5)', '(G12.5)', '(G14.5)', &
       '(G10.3)', '(G15.8)']
  character(len=16), parameter :: i_formats(*) = [character(len=16) :: &
       '(I1)', '(I3)', '(I5)', '(I8)', '(I11)', '(I5.3)', '(I3.3)', '(I0)', '(I5.0)', &
       '(SP,I6)']
  real(real64) :: r8_values(48)
  real(real32) :: r4_values(20)
  integer(int32) :: i4_values(12)
  real(real64) :: pinf, ninf, qnan
  real(real32) :: f
  real(real64) :: a(13)
  integer :: i, j

  pinf = ieee_value(pinf, ieee_positive_inf)
  ninf = -pinf
  qnan = ieee_value(qnan, ieee_quiet_nan)

  r8_values = [ 0.0_real64, -0.0_real64, 1.0_real64, -1.0_real64, 0.5_real64, 0.125_real64, &
       0.375_real64, 2.5_real64, 3.5_real64, 1234.5_real64, -1234.5_real64, 0.1_real64, &
       1.0_real64 / 3.0_real64, -2.0_real64 / 3.0_real64, 99.95_real64, 999.5_real64, &
       0.09995_real64, 0.099949999_real64, 1.0e-5_real64, 1.5e-10_real64, -7.25e-100_real64, &
       1.0e100_real64, 1.0e150_real64, -1.0e200_real64, 1.0e300_real64, &
       transfer(1_int64, 1.0_real64), transfer(4503599627370496_int64, 1.0_real64), &
       huge(1.0_real64), 123456789.125_real64, -0.001_real64, 9.99995_real64, 0.95_real64, &
       0.05_real64, 1.005_real64, 2.675_real64, 6.02214076e23_real64, -1.602176634e-19_real64, &
       -0.04_real64, 9999.5_real64, 0.0625_real64, -99999.99_real64, 1.0e-99_real64, &
       1.0e-100_real64, 9.9999e99_real64, pinf, ninf, qnan, 12.345678901234_real64 ]

  r4_values = [ 0.0_real32, 0.1_real32, -0.1_real32, 99.95_real32, 1234.5_real32, &
       -3.25_real32, huge(1.0_real32), tiny(1.0_real32), transfer(1_int32, 1.0_real32), &
       1.0e-5_real32, 123456789.0_real32, 0.3_real32, 2.0_real32 / 3.0_real32, &
       9.9995_real32, 0.099995_real32, 1.0e10_real32, -7.5e-20_real32, 0.5_real32, &
       real(pinf, real32), 65.4321_real32 ]

  i4_values = [ 0, 1, -1, 7, 42, -42, 999, -99, 99999, -100000, huge(1_int32), -huge(1_int32) - 1 ]

  ! Single real descriptors over a spread of values.
  do j = 1, size(r8_formats)
    do i = 1, size(r8_values)
      write(*, '("@@",A,A,A,"r8:",Z16.16)') char(9), trim(r8_formats(j)), char(9), &
           transfer(r8_values(i), 0_int64)
      write(*, trim(r8_formats(j))) r8_values(i)
    end do
  end do
  do j = 1, size(r4_formats)
    do i = 1, size(r4_values)
      write(*, '("@@",A,A,A,"r4:",Z8.8)') char(9), trim(r4_formats(j)), char(9), &
           transfer(r4_values(i), 0_int32)
      write(*, trim(r4_formats(j))) r4_values(i)
    end do
  end do
  do j = 1, size(i_formats)
    do i = 1, size(i4_values)
      write(*, '("@@",A,A,A,"i4:",I0)') char(9), trim(i_formats(j)), char(9), i4_values(i)
      write(*, trim(i_formats(j))) i4_values(i)
    end do
  end do

  ! Character descriptors.
  call text_case('(A)', 'abc')
  call text_case('(A1)', 'abc')
  call text_case('(A5)', 'abc')
  call text_case('(A2)', 'hello world')
  call text_case('(A11)', 'hello world')
  call text_case('(1X,A5,1X)', ' OK  ')

  ! Whole formats: groups, repeats, reversion, record breaks, tabs, literals.
  a = [ (real(i, real64) * 1.25_real64 - 3.0_real64, i = 1, 13) ]
  a(3) = -1.0e-12_real64
  a(7) = 4.5e33_real64
  write(*, '("@@",A,A,A,"i4:17",3(" r8:",Z16.16)," i4:-18",3(" r8:",Z16.16))') char(9), &
       '(1X,I5,3E12.4)', char(9), (transfer(a(i), 0_int64), i = 1, 6)
  write(*, '(1X,I5,3E12.4)') 17, a(1:3), -18, a(4:6)
  write(*, '("@@",A,A,A,"i4:1234",12(" r8:",Z16.16))') char(9), '(I7,1X,6(1X,1PE11.5))', char(9), &
       (transfer(a(i), 0_int64), i = 1, 12)
  write(*, '(I7,1X,6(1X,1PE11.5))') 1234, a(1:12)
  write(*, '("@@",A,A,A,12(" r8:",Z16.16))') char(9), '(5E16.9)', char(9), &
       (transfer(a(i), 0_int64), i = 1, 12)
  write(*, '(5E16.9)') a(1:12)
  write(*, '("@@",A,A,A,"r8:",Z16.16," r8:",Z16.16," r8:",Z16.16)') char(9), &
       '(1P,E12.4,F10.3,0P,F10.3)', char(9), transfer(a(2), 0_int64), transfer(a(5), 0_int64), &
       transfer(a(5), 0_int64)
  write(*, '(1P,E12.4,F10.3,0P,F10.3)') a(2), a(5), a(5)
  write(*, '("@@",A,A,A,"i4:5")') char(9), '(''a='',I3,'' b='',I3)', char(9)
  write(*, '(''a='',I3,'' b='',I3)') 5
  write(*, '("@@",A,A,A,"i4:1 i4:2 i4:3")') char(9), '(3(I3,:,'',''))', char(9)
  write(*, '(3(I3,:,'',''))') 1, 2, 3
  write(*, '("@@",A,A,A,"i4:1 i4:2")') char(9), '(3(I3,'',''))', char(9)
  write(*, '(3(I3,'',''))') 1, 2
  write(*, '("@@",A,A,A,"i4:1 i4:2 i4:3")') char(9), '(I5/I5)', char(9)
  write(*, '(I5/I5)') 1, 2, 3
  write(*, '("@@",A,A,A,"")') char(9), '(/,'' header'',//)', char(9)
  write(*, '(/,'' header'',//)')
  write(*, '("@@",A,A,A,"i4:1")') char(9), '(I3,5X)', char(9)
  write(*, '(I3,5X)') 1
  write(*, '("@@",A,A,A,"")') char(9), '(10X)', char(9)
  write(*, '(10X)')
  write(*, '("@@",A,A,A,"")') char(9), '(T10,''x'',TL5,''y'',TR2,''z'',T2,''w'')', char(9)
  write(*, '(T10,''x'',TL5,''y'',TR2,''z'',T2,''w'')')
  write(*, '("@@",A,A,A,"i4:7 r8:",Z16.16," i4:-7")') char(9), '(SP,I5,F8.2,SS,I5)', char(9), &
       transfer(a(4), 0_int64)
  write(*, '(SP,I5,F8.2,SS,I5)') 7, a(4), -7
  write(*, '("@@",A,A,A,"i4:1 i4:2 i4:3 i4:4 i4:5")') char(9), '(2X I5 '','' I5)', char(9)
  write(*, '(2X I5 '','' I5)') 1, 2, 3, 4, 5
  write(*, '("@@",A,A,A,"i4:1 i4:2 i4:3 i4:4 i4:5 i4:6 i4:7")') char(9), &
       '(1X,''N'',2(I3,2X,''|''),/,(1X,2I4))', char(9)
  write(*, '(1X,''N'',2(I3,2X,''|''),/,(1X,2I4))') 1, 2, 3, 4, 5, 6, 7
  write(*, '("@@",A,A,A,"i4:3 r8:",Z16.16)') char(9), &
       '(2X,"ELEMENT NUMBER = ",I7,"  (STATUS=TAUT)",/,2X,"ENERGY = ",1PE11.5,";")', char(9), &
       transfer(a(7), 0_int64)
  write(*, '(2X,"ELEMENT NUMBER = ",I7,"  (STATUS=TAUT)",/,2X,"ENERGY = ",1PE11.5,";")') 3, a(7)
  write(*, '("@@",A,A,A,"i4:12 i4:4 r8:",Z16.16," r8:",Z16.16," r8:",Z16.16," r8:",Z16.16)') char(9), &
       '(I7,I5,18X,E12.5,'' ('',2(F7.4,'',''),F7.4,'')'')', char(9), transfer(a(5), 0_int64), &
       transfer(a(6), 0_int64), transfer(a(4), 0_int64), transfer(a(8), 0_int64)
  write(*, '(I7,I5,18X,E12.5,'' ('',2(F7.4,'',''),F7.4,'')'')') 12, 4, a(5), a(6), a(4), a(8)
  write(*, '("@@",A,A,A,"c:""CNTR"" r8:",Z16.16)') char(9), &
       '(1X,A4,''("x"'''')'',2X,G12.4)', char(9), transfer(a(9), 0_int64)
  write(*, '(1X,A4,''("x"'''')'',2X,G12.4)') 'CNTR', a(9)
  write(*, '("@@",A,A,A,"i4:2 i4:5")') char(9), '(2(I2),2(1X,I3))', char(9)
  write(*, '(2(I2),2(1X,I3))') 2, 5
  write(*, '("@@",A,A,A,"i4:1 i4:2 i4:3 i4:4 i4:5")') char(9), '(I2,2(I3,(I4)))', char(9)
  write(*, '(I2,2(I3,(I4)))') 1, 2, 3, 4, 5

  ! List-directed output.
  call list_r8(1.0_real64)
  call list_r8(0.1_real64)
  call list_r8(0.01_real64)
  call list_r8(-0.0_real64)
  call list_r8(0.0_real64)
  call list_r8(1.0e300_real64)
  call list_r8(-1.0e-300_real64)
  call list_r8(transfer(1_int64, 1.0_real64))
  call list_r8(0.099999999999999992_real64)
  call list_r8(1.0e17_real64)
  call list_r8(9.9999999999999984e16_real64)
  call list_r8(123.456_real64)
  call list_r8(-2.0_real64 / 3.0_real64)
  call list_r8(1.0e16_real64)
  call list_r8(pinf)
  call list_r8(ninf)
  call list_r8(qnan)
  call list_r4(1.0_real32)
  call list_r4(0.1_real32)
  f = nearest(0.1_real32, -1.0_real32)
  call list_r4(f)
  call list_r4(1.0e9_real32)
  call list_r4(nearest(1.0e9_real32, -1.0_real32))
  call list_r4(123456789.0_real32)
  call list_r4(-2.5e-30_real32)
  call list_r4(huge(1.0_real32))
  call list_r4(transfer(1_int32, 1.0_real32))
  call list_r4(-0.0_real32)
  call list_r4(real(ninf, real32))
  call list_r4(12345.678_real32)

  write(*, '("@@",A,"*",A,"i4:5")') char(9), char(9)
  write(*, *) 5
  write(*, '("@@",A,"*",A,"i4:-2147483648")') char(9), char(9)
  write(*, *) -huge(1_int32) - 1
  write(*, '("@@",A,"*",A,"i8:3 i8:-9223372036854775807")') char(9), char(9)
  write(*, *) 3_int64, -huge(1_int64)
  write(*, '("@@",A,"*",A,"l:T l:F i4:1")') char(9), char(9)
  write(*, *) .true., .false., 1
  write(*, '("@@",A,"*",A,"c:""a"" c:""b"" i4:1 c:""x"" i4:2 c:""y""")') char(9), char(9)
  write(*, *) 'a', 'b', 1, 'x', 2, 'y'
  write(*, '("@@",A,"*",A,"c:"" rats"" r8:",Z16.16)') char(9), char(9), transfer(a(5), 0_int64)
  write(*, *) ' rats', a(5)
  write(*, '("@@",A,"*",A,"c:"" No convergence in "" i4:25 c:"" iterations""")') char(9), char(9)
  write(*, *) ' No convergence in ', 25, ' iterations'
  write(*, '("@@",A,"*",A,"c:"" lstfS, klen"" i4:1000 i4:250000")') char(9), char(9)
  write(*, *) ' lstfS, klen', 1000, 250000
  write(*, '("@@",A,"*",A,"c:"" nel,ipt,ratio"" i4:15 i4:3 r4:",Z8.8)') char(9), char(9), &
       transfer(1.0625_real32, 0_int32)
  write(*, *) ' nel,ipt,ratio', 15, 3, 1.0625_real32
  write(*, '("@@",A,"*",A,"c:""Material Set no."" i4:2")') char(9), char(9)
  write(*, *) 'Material Set no.', 2
  write(*, '("@@",A,"*",A,"r4:",Z8.8," r8:",Z16.16," c:""end""")') char(9), char(9), &
       transfer(2.5_real32, 0_int32), transfer(a(3), 0_int64)
  write(*, *) 2.5_real32, a(3), 'end'
  write(*, '("@@",A,"*",A,"c:""""")') char(9), char(9)
  write(*, *) ''

contains

  subroutine text_case(fmt, text)
    character(*), intent(in) :: fmt, text
    write(*, '("@@",A,A,A,"c:""",A,"""")') char(9), fmt, char(9), text
    write(*, fmt) text
  end subroutine

  subroutine list_r8(x)
    real(real64), intent(in) :: x
    write(*, '("@@",A,"*",A,"r8:",Z16.16)') char(9), char(9), transfer(x, 0_int64)
    write(*, *) x
  end subroutine

  subroutine list_r4(x)
    real(real32), intent(in) :: x
    write(*, '("@@",A,"*",A,"r4:",Z8.8)') char(9), char(9), transfer(x, 0_int32)
    write(*, *) x
  end subroutine

end program fortran_format_golden
