<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="el_GR">
<context>
    <name>CustomPopup</name>
    <message>
        <source>Yes</source>
        <translation>Ναι</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Όχι</translation>
    </message>
</context>
<context>
    <name>EntryGate</name>
    <message>
        <source>Press button for entry</source>
        <translation>Πατήστε το κουμπί για είσοδο</translation>
    </message>
    <message>
        <source>Please insert your card</source>
        <translation>Παρακαλώ εισαγάγετε την κάρτα σας</translation>
    </message>
    <message>
        <source>Please collect your card</source>
        <translation>Παρακαλώ πάρτε την κάρτα σας</translation>
    </message>
    <message>
        <source>Have a nice trip</source>
        <translation>Καλό ταξίδι</translation>
    </message>
    <message>
        <source>Successful transaction 
 Please wait until the road is free</source>
        <translation>Επιτυχής συναλλαγή 
 Παρακαλώ περιμένετε μέχρι να ελευθερωθεί ο δρόμος</translation>
    </message>
</context>
<context>
    <name>ExitGate</name>
    <message>
        <source>Front License Plate</source>
        <translation>Μπροστινή πινακίδα κυκλοφορίας</translation>
    </message>
    <message>
        <source>Rear License Plate</source>
        <translation>Πίσω πινακίδα κυκλοφορίας</translation>
    </message>
</context>
<context>
    <name>GUIManager</name>
    <message>
        <source>Initializing</source>
        <translation>Αρχικοποίηση</translation>
    </message>
    <message>
        <source>Please Wait</source>
        <translation>Παρακαλώ περιμένετε</translation>
    </message>
    <message>
        <source>Rebooting</source>
        <translation>Επανεκκίνηση</translation>
    </message>
    <message>
        <source>Shutting down</source>
        <translation>Τερματισμός λειτουργίας</translation>
    </message>
    <message>
        <source>Exiting</source>
        <translation>Έξοδος από την εφαρμογή</translation>
    </message>
    <message>
        <source>Please scan your documents 
 Unable to issue a card due to an error in the previous step</source>
        <translation>Παρακαλώ σαρώστε τα έγγραφά σας 
 Δεν είναι δυνατή η έκδοση κάρτας λόγω σφάλματος στο προηγούμενο βήμα</translation>
    </message>
    <message>
        <source>There are no cards available 
 Please wait for assistance</source>
        <translation>Δεν υπάρχουν διαθέσιμες κάρτες 
 Παρακαλώ περιμένετε για βοήθεια</translation>
    </message>
    <message>
        <source>Please try again</source>
        <translation>Παρακαλώ δοκιμάστε ξανά</translation>
    </message>
    <message>
        <source>The device is currently Out Of Service 
 Please wait for assistance</source>
        <translation>Η συσκευή είναι προσωρινά εκτός υπηρεσίας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
    </message>
    <message>
        <source>Invalid Card 
 Please insert the correct card</source>
        <translation>Μη έγκυρη κάρτα 
 Παρακαλώ εισαγάγετε τη σωστή κάρτα</translation>
    </message>
    <message>
        <source>Barrier Error 
 Please wait for assistance</source>
        <translation>Σφάλμα μπάρας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
    </message>
    <message>
        <source>Camera Error 
 Please wait for assistance</source>
        <translation>Σφάλμα κάμερας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
    </message>
    <message>
        <source>The device is Out Of Order</source>
        <translation>Η συσκευή είναι εκτός λειτουργίας</translation>
    </message>
    <message>
        <source>Unregistered device</source>
        <translation>Μη καταχωρημένη συσκευή</translation>
    </message>
</context>
<context>
    <name>InitPage</name>
    <message>
        <source>Enter Serial Number</source>
        <translation>Εισαγάγετε τον σειριακό αριθμό</translation>
    </message>
    <message>
        <source>Must start with 'C' or 'K' followed by 8 digits</source>
        <translation>Πρέπει να αρχίζει με 'C' ή 'K' και να ακολουθούν 8 ψηφία</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>ΑΠΟΘΗΚΕΥΣΗ</translation>
    </message>
    <message>
        <source>Please confirm the serial number</source>
        <translation>Παρακαλώ επιβεβαιώστε τον σειριακό αριθμό</translation>
    </message>
</context>
<context>
    <name>Invalid</name>
    <message>
        <source>Invalid ticket</source>
        <translation>Μη έγκυρο εισιτήριο</translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>LOGIN</source>
        <translation>ΣΥΝΔΕΣΗ</translation>
    </message>
    <message>
        <source>Pin</source>
        <translation>Κωδικός PIN</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Please Wait</source>
        <translation>Παρακαλώ περιμένετε</translation>
    </message>
</context>
<context>
    <name>OutOfOrder</name>
    <message>
        <source>The device is Out Of Order</source>
        <translation>Η συσκευή είναι εκτός λειτουργίας</translation>
    </message>
</context>
<context>
    <name>OutOfService</name>
    <message>
        <source>The device is currently Out Of Service 
 Please wait for assistance</source>
        <translation>Η συσκευή είναι προσωρινά εκτός υπηρεσίας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
    </message>
</context>
<context>
    <name>Transaction</name>
    <message>
        <source>Internal Error</source>
        <translation>Εσωτερικό σφάλμα</translation>
    </message>
    <message>
        <source>Please try again</source>
        <translation>Παρακαλώ δοκιμάστε ξανά</translation>
    </message>
    <message>
        <source>The card does not belong to this operator</source>
        <translation>Η κάρτα δεν ανήκει σε αυτόν τον φορέα</translation>
    </message>
    <message>
        <source>The card does not have enough trips</source>
        <translation>Η κάρτα δεν έχει αρκετές διαδρομές</translation>
    </message>
    <message>
        <source>The card does not have sufficient balance</source>
        <translation>Η κάρτα δεν έχει επαρκές υπόλοιπο</translation>
    </message>
    <message>
        <source>The card has already been validated</source>
        <translation>Η κάρτα έχει ήδη επικυρωθεί</translation>
    </message>
    <message>
        <source>The card has expired</source>
        <translation>Η κάρτα έχει λήξει</translation>
    </message>
    <message>
        <source>The card is blocked</source>
        <translation>Η κάρτα είναι αποκλεισμένη</translation>
    </message>
    <message>
        <source>The card is invalid</source>
        <translation>Η κάρτα δεν είναι έγκυρη</translation>
    </message>
    <message>
        <source>The card is not active</source>
        <translation>Η κάρτα δεν είναι ενεργή</translation>
    </message>
    <message>
        <source>The card is not allowed in this route</source>
        <translation>Η κάρτα δεν επιτρέπεται σε αυτή τη διαδρομή</translation>
    </message>
    <message>
        <source>The product is blocked</source>
        <translation>Το προϊόν είναι αποκλεισμένο</translation>
    </message>
    <message>
        <source>The product is not yet active</source>
        <translation>Το προϊόν δεν είναι ακόμη ενεργό</translation>
    </message>
    <message>
        <source>The ticket does not belong to this operator</source>
        <translation>Το εισιτήριο δεν ανήκει σε αυτόν τον φορέα</translation>
    </message>
    <message>
        <source>The ticket has already been validated</source>
        <translation>Το εισιτήριο έχει ήδη επικυρωθεί</translation>
    </message>
    <message>
        <source>The ticket has an invalid passenger profile</source>
        <translation>Το εισιτήριο έχει μη έγκυρο προφίλ επιβάτη</translation>
    </message>
    <message>
        <source>The ticket has expired</source>
        <translation>Το εισιτήριο έχει λήξει</translation>
    </message>
    <message>
        <source>The ticket has invalid timestamp</source>
        <translation>Το εισιτήριο έχει μη έγκυρη χρονοσήμανση</translation>
    </message>
    <message>
        <source>The ticket is invalid</source>
        <translation>Το εισιτήριο δεν είναι έγκυρο</translation>
    </message>
    <message>
        <source>The ticket is not allowed in this axis</source>
        <translation>Το εισιτήριο δεν επιτρέπεται σε αυτόν τον άξονα</translation>
    </message>
    <message>
        <source>The ticket is not allowed in this route</source>
        <translation>Το εισιτήριο δεν επιτρέπεται σε αυτή τη διαδρομή</translation>
    </message>
    <message>
        <source>The ticket is not allowed in this zone</source>
        <translation>Το εισιτήριο δεν επιτρέπεται σε αυτή τη ζώνη</translation>
    </message>
    <message>
        <source>The ticket is not yet active</source>
        <translation>Το εισιτήριο δεν είναι ακόμη ενεργό</translation>
    </message>
    <message>
        <source>This card can no longer be used</source>
        <translation>Αυτή η κάρτα δεν μπορεί πλέον να χρησιμοποιηθεί</translation>
    </message>
    <message>
        <source>Unknown Error</source>
        <translation>Άγνωστο σφάλμα</translation>
    </message>
</context>
<context>
    <name>Unregistered</name>
    <message>
        <source>Unregistered device</source>
        <translation>Μη καταχωρημένη συσκευή</translation>
    </message>
</context>
</TS>
