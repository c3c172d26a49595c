! Writes the expected output of each case of cases.txt (read from standard
! input) under gfortran, for fformat_test.  Each case line is
!   kind|count|format|values
! kind: d (double reals), f (single reals), i (integers), id (an integer then
! double reals), a (texts separated by ';'), n (no values).
! Output: "#CASE n" and then the lines the case writes.
! Build and run:  gfortran -o gen gen_expected.f90 && ./gen < cases.txt > expected.txt
program gen_expected
  implicit none
  character(len=2000) :: line, fmt, rest
  character(len=8) :: kind
  integer :: n, k, ios, p1, p2, p3, icase, iv, q
  real(8) :: d(2000)
  real(4) :: f(2000)
  integer :: iv_arr(2000)
  character(len=200) :: txt(50)
  icase = 0
  do
    read(*, '(A)', iostat=ios) line
    if (ios /= 0) exit
    if (len_trim(line) == 0 .or. line(1:1) == '!') cycle
    icase = icase + 1
    p1 = index(line, '|')
    kind = line(1:p1-1)
    p2 = p1 + index(line(p1+1:), '|')
    read(line(p1+1:p2-1), *) n
    p3 = p2 + index(line(p2+1:), '|')
    fmt = line(p2+1:p3-1)
    rest = line(p3+1:)
    write(*, '(A,I0)') '#CASE ', icase
    select case (trim(kind))
    case ('d')
      read(rest, *) d(1:n)
      write(*, fmt) d(1:n)
    case ('f')
      read(rest, *) f(1:n)
      write(*, fmt) f(1:n)
    case ('i')
      read(rest, *) iv_arr(1:n)
      write(*, fmt) iv_arr(1:n)
    case ('id')
      read(rest, *) iv, d(1:n)
      write(*, fmt) iv, d(1:n)
    case ('a')
      do k = 1, n
        q = index(rest, ';')
        if (q == 0) q = len_trim(rest) + 1
        txt(k) = rest(1:q-1)
        rest = rest(q+1:)
      end do
      if (n == 1) write(*, fmt) trim(txt(1))
      if (n == 2) write(*, fmt) trim(txt(1)), trim(txt(2))
      if (n == 3) write(*, fmt) trim(txt(1)), trim(txt(2)), trim(txt(3))
    case ('n')
      write(*, fmt)
    end select
  end do
end program gen_expected
